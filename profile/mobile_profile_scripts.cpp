// The scripts of the mobile profile page self-test, one per phase. Each renders its fixture through
// the page's own entry points, reads back what the page shows and posts one "mobile-check" with
// its flags; a script that throws posts "mobile-error".
#include <string>

#include "base/json.h"
#include "profile/mobile_profile_selftest.h"

namespace app {

namespace {

// A data URL keeps the fixtures independent of the network and passes the viewer's check for
// remote addresses. The one picture serves as portrait, album entry and main photo.
constexpr char kPng[] =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Shared head: post, query, two animation frames, shown.
constexpr char kPrelude[] = R"JS(
const post=(o)=>chrome.webview.postMessage(JSON.stringify(o));const $=(s)=>document.querySelector(s);
const $$=(s,r)=>[...(r||document).querySelectorAll(s)];
const frames=()=>new Promise((r)=>requestAnimationFrame(()=>requestAnimationFrame(r)));
const decoded=(imgs)=>Promise.all(imgs.map((i)=>i.decode().catch(()=>{})));
)JS";

// The async function lets a body use await and gives each phase its own scope, so constants of the
// same name do not clash between phases run in one page; whatever must outlive a phase goes on
// window. The prelude stands before the try block because the catch needs post.
std::string wrap(const std::string& body) {
  return std::string("(async()=>{") + kPrelude + "try{" + body +
         "}catch(e){post({action:'mobile-error',message:String(e&&e.message||e)});}})();";
}

// This is a script object literal, not JSON. The name holds markup whose onerror would set
// window.__named if the page inserted it as HTML. talking:7 must come back as the text of the
// third card, and presenceLevel:2 as two lit bars in the second.
std::string viewerFixture() {
  return std::string("{language:'ar',premium:true,name:'<img src=x onerror=\"window.__named=1\">Royal',portrait:") +
         jsonQuote(kPng) + ",message:'About',statusLine:'Mobile mood',own:false,page:0," +
         "stats:{views:12,active:25,talking:7,bans:2,presenceLevel:2}," +
         "fields:{realName:" + jsonQuote(kMobileRealName) +
         ",gender:'Male',birthDate:'2000-01-01',nationality:'Syria',location:'Damascus',relationship:'Single',"
         "work:'Engineer'},"
         "social:[{enabled:true,value:'/royal'},{enabled:false,value:''},{enabled:false,value:''},"
         "{enabled:false,value:''},{enabled:false,value:''}],album:[],gifts:[]}";
}

// Every nine-argument draw of the laurel picture, with the canvas it went to.
constexpr char kLaurelProbe[] = R"JS(
const proto=CanvasRenderingContext2D.prototype;
if(!proto.__ivraDrawImage){const draw=proto.drawImage;proto.__ivraDrawImage=draw;
proto.drawImage=function(...a){if(a.length===9&&a[0]&&a[0].dataset&&a[0].dataset.royal==='laurels')
window.__laurelDraws.push({bottom:a[6]+a[8],canvas:this.canvas});return draw.apply(this,a);};}
window.__laurelDraws=[];
)JS";

// Fonts and artwork are awaited first, since text size decides whether the cards fit and the
// artwork fills the draw list. A laurel must end more than 1 above the canvas's lower edge: in a
// canvas 200 high, a draw at 40 with height 158 ends at 198 and passes, one with height 160 ends
// at 200 and fails. The selectstart event must be cancelable, or defaultPrevented would stay
// false. Relative and data addresses pass the local check.
constexpr char kViewerChecks[] = R"JS(
window.ivraRender(window.fixture);
await document.fonts.load('17px Tajawal');await document.fonts.ready;await window.ivraRoyalArtwork();await frames();
const cover=$('header.cover.royal');const art=cover&&cover.querySelector('canvas.royal-art');
const royal=!!art&&art.getBoundingClientRect().width>0;
const draws=window.__laurelDraws;
const laurels=draws.length>=2&&draws.every((d)=>d.bottom<d.canvas.getBoundingClientRect().height-1);
const shine=$('.portrait .shine');
const sweep=!!shine&&getComputedStyle(shine,'::before').animationName==='portrait-sweep';
const name=$('.name');const start=new Event('selectstart',{bubbles:true,cancelable:true});name.dispatchEvent(start);
const noSelect=getComputedStyle(name).userSelect==='none'&&start.defaultPrevented;
const box=$('.portrait').getBoundingClientRect();const cards=$$('.stat');
const fit=Math.abs(box.width-box.height)<1&&cards.every((c)=>c.scrollWidth<=c.clientWidth&&c.scrollHeight<=c.clientHeight);
const font=document.documentElement.dir==='rtl'&&document.fonts.check('17px Tajawal')&&
  [...document.fonts].some((f)=>f.family.replace(/["']/g,'')==='Tajawal'&&f.status==='loaded');
const literal=name.textContent===window.fixture.name&&!name.querySelector('img')&&!$('img[src="x"]')&&!window.__named;
const counter=/^https:\/\/app\.ivra\.invalid\/views-[1-5]\.png$/;
const local=!$$('[src],[href]').some((e)=>[e.getAttribute('src'),e.getAttribute('href')].some((u)=>
  u!==null&&/^https?:/i.test(u)&&!counter.test(u)));
const bars=cards.length>1?$$('.bars i',cards[1]).filter((i)=>getComputedStyle(i).backgroundColor==='rgb(32, 111, 105)').length:0;
const counters=cards.length===4&&cards[2].querySelector('b').textContent.trim()==='7'&&bars===2;
const mood=$('.mood');
const tree=$('.status-line').textContent==='Mobile mood'&&!!mood&&mood.textContent==='About'&&$$('.tabs button').length===3;
post({action:'mobile-check',phase:0,royal,laurels,sweep,noSelect,fit,font,literal,local,counters,tree});
)JS";

// Needs the window.fixture left by phase 0. The info values are read before the second render
// replaces them. decoded swallows failures, so a picture that cannot be decoded is still counted
// in images.
constexpr char kInfoAndPhotos[] = R"JS(
window.ivraRender({...window.fixture,page:1});await frames();
const values=$$('.field .value').map((v)=>v.textContent);
window.ivraRender({...window.fixture,page:2,album:[{dataUrl:window.fixture.portrait}]});
const imgs=$$('.grid img');await decoded(imgs);await frames();
post({action:'mobile-check',phase:1,values,images:imgs.length});
)JS";

// Setting value from script fires no event, so input is dispatched by hand for the page to notice
// the edit. The last footer button is taken as Save; its saveProfile message must be handled
// before the mobile-check, since phase 2 expects a save count of 1 by then.
constexpr char kEditor[] = R"JS(
window.ivraEditorRender({language:'en',premium:true,expiry:'3 days',reset:true,passwordMode:false,
  profile:{realName:'Fixture',mood:'Fixture mood',aboutMe:'Fixture about',social:[]}});
await frames();
const form=$('.editor .form');
const fields=form?$$('input[type=text],input[type=password],textarea',form).length:0;
const exp=$('.editor .expiry');const expiry=!!exp&&exp.textContent.includes('3 days');
const text=document.body.innerText;const tabs=['Info','Social','Photos'].every((l)=>text.includes(l));
const real=$('.editor [data-key=realName]');real.value='Edited name';real.dispatchEvent(new Event('input',{bubbles:true}));
$$('.editor footer button').pop().click();
await frames();
post({action:'mobile-check',phase:2,fields,expiry,tabs});
)JS";

// Continues from the editor that phase 2 left open, so it cannot run alone. The keys of typed must
// equal the data-pw attributes. inputs is collected before the click on .show, so plain holds only
// if those same elements turn to type text in place.
std::string passwordScript() {
  return std::string("const typed={currentPassword:") + jsonQuote(kMobileCurrentPassword) +
         ",newPassword:" + jsonQuote(kMobileNewPassword) + ",confirmPassword:" + jsonQuote(kMobileNewPassword) +
         ",nameCode:" + jsonQuote(kMobileNameCode) + "};" + R"JS(
const open=$$('.editor footer button').find((b)=>b.textContent==='Change Password');open.click();await frames();
const inputs=$$('.editor [data-pw]');
for(const e of inputs){e.value=typed[e.dataset.pw];e.dispatchEvent(new Event('input',{bubbles:true}));}
$('.editor .show').click();
const plain=inputs.length===4&&inputs.every((e)=>e.type==='text'&&getComputedStyle(e).display!=='none');
$$('.editor footer button').pop().click();
await frames();
post({action:'mobile-check',phase:3,fields:inputs.length,plain});
)JS";
}

// members goes last in the object literal, where a repeated name wins: replyScript overrides the
// empty focusCommentId this way. It must be bare members without braces. The result contains await
// and works only inside wrap.
std::string photo(const std::string& members) {
  return std::string("window.ivraImageRender({dataUrl:") + jsonQuote(kPng) +
         ",busy:false,resetDraft:true,focusCommentId:''," + members + "});await frames();";
}

// The comment carries markup to show that it is displayed as typed. The draft has blanks at both
// ends, so the trimmed text that onMessage expects proves that the page removed them.
std::string ownCommentsScript() {
  return photo(
             "language:'en',photoId:'own-photo',caption:'Own photo',date:'2000-01-02',own:true,commentsAllowed:true,"
             "capabilities:{deletePhoto:true,submitComment:true,legacyFlag:false},"
             "comments:[{id:'comment-1',username:'Writer',avatar:7,createdAt:'2000-01-03',canDelete:true,"
             "text:'<img src=x onerror=\"window.__commented=1\">Hello'}]") +
         R"JS(
const shown=$('.bubble .text');
const literal=!!shown&&shown.textContent==='<img src=x onerror="window.__commented=1">Hello'&&
  !$('.bubble img')&&!$('img[src="x"]')&&!window.__commented;
$('.bubble .delete-btn').click();
const area=$('.composer textarea');area.value='  A real comment  ';area.dispatchEvent(new Event('input',{bubbles:true}));
$('.composer button').click();
await frames();
post({action:'mobile-check',phase:4,literal});
)JS";
}

// Avatars 7 and 11 differ so that the first face in the thread must be the parent comment's, not
// the reply's. If the focused bubble or its thread is missing, holds and avatar turn false, but
// the click on the reply button then throws, so the phase ends as mobile-error.
std::string replyScript() {
  return photo(
             "language:'en',photoId:'photo',caption:'',date:'',own:false,commentsAllowed:true,"
             "focusCommentId:'reply-1',capabilities:{deletePhoto:false,submitComment:true,legacyFlag:true},"
             "comments:[{id:'comment-1',username:'Writer',avatar:7,canReply:true,text:'First comment'},"
             "{id:'reply-1',parentId:'comment-1',username:'Owner',avatar:11,text:'Thread reply'}]") +
         R"JS(
const focus=$('.bubble.focus');const thread=focus&&focus.closest('.thread');
const holds=!!thread&&focus.dataset.id==='reply-1'&&!!thread.querySelector('[data-id="comment-1"]')&&
  thread.textContent.includes('Thread reply');
const face=thread&&thread.querySelector('img.av');const avatar=!!face&&face.src.endsWith('avatar-7.png');
thread.querySelector('.reply-btn').click();
const note=$('.replying');const label=!!note&&!note.classList.contains('hidden')&&note.textContent.includes('Writer');
const area=$('.composer textarea');area.value='A reply';area.dispatchEvent(new Event('input',{bubbles:true}));
$('.composer button').click();
await frames();
post({action:'mobile-check',phase:6,holds,avatar,label});
)JS";
}

// The portrait members are only keys; ivraCommentPortrait delivers the pictures afterwards, and
// the natural size proves that the delivered one is shown. Covering a 42 px circle, 160 by 40
// scales to 168 by 42 and loses its sides; covering 32 px, 40 by 160 scales to 32 by 128 and loses
// top and bottom.
std::string portraitScript() {
  return photo(
             "language:'ar',photoId:'portrait-test',caption:'Portraits',date:'2000-01-04',own:false,"
             "commentsAllowed:true,capabilities:{deletePhoto:false,submitComment:true,legacyFlag:true},"
             "comments:[{id:'wide',username:'Wide',avatar:3,portrait:'portrait:wide',text:'Wide portrait'},"
             "{id:'tall',parentId:'wide',username:'Tall',avatar:4,portrait:'portrait:tall',text:'Tall portrait'}]") +
         R"JS(
const solid=(w,h,c)=>{const k=document.createElement('canvas');k.width=w;k.height=h;const x=k.getContext('2d');
  x.fillStyle=c;x.fillRect(0,0,w,h);return k.toDataURL('image/png');};
window.ivraCommentPortrait('portrait:wide',solid(160,40,'#c0392b'));
window.ivraCommentPortrait('portrait:tall',solid(40,160,'#2980b9'));
const face=(id)=>$(`[data-id="${id}"]`).closest('.comment').querySelector('img.av');
const wide=face('wide'),tall=face('tall');const main=$('.photo img');
await decoded([wide,tall,main].filter(Boolean));await frames();
const shape=(i,w,h,d)=>{const r=i.getBoundingClientRect(),s=getComputedStyle(i);return i.naturalWidth===w&&
  i.naturalHeight===h&&Math.abs(r.width-d)<0.5&&Math.abs(r.height-d)<0.5&&s.objectFit==='cover'&&s.borderRadius==='50%';};
const portraits=shape(wide,160,40,42)&&shape(tall,40,160,32);
const mainFit=!!main&&getComputedStyle(main).objectFit==='contain'&&main.getBoundingClientRect().height>=180;
const bubbles=$$('.bubble');
const below=bubbles.length===2&&bubbles.every((b)=>{const w=b.querySelector('.who').getBoundingClientRect();
  const t=b.querySelector('.text').getBoundingClientRect();return t.top>=w.bottom+3;});
post({action:'mobile-check',phase:7,portraits,mainFit,below});
)JS";
}

// submitComment stays true while commentsAllowed is false, so a missing composer shows that the
// latter is enough to block comments.
std::string restrictedScript() {
  return photo(
             "language:'en',photoId:'other-photo',caption:'Other',date:'',own:false,commentsAllowed:false,"
             "capabilities:{deletePhoto:false,submitComment:true,legacyFlag:true},comments:[]") +
         R"JS(
const noForm=!$('.composer')&&!$('textarea');
const noDelete=!$$('.toolbar button').some((b)=>b.textContent==='Delete'||b.classList.contains('tool-delete'));
post({action:'mobile-check',phase:5,noForm,noDelete});
)JS";
}

}  // namespace

// The numbers are not the running order: onMessage puts 5 after 7. Phase 1 relies on what 0 left
// in the page, and 3 on what 2 left; the photo phases 4 to 7 render their own fixtures.
std::string mobileProfileScript(int phase) {
  switch (phase) {
    // The probe goes in before the render, or the first laurel draws would be missed. Its marker
    // on the prototype keeps a second run from wrapping drawImage twice, while the draw list
    // starts empty each time.
    case 0: return wrap(std::string(kLaurelProbe) + "window.fixture=" + viewerFixture() + ";" + kViewerChecks);
    case 1: return wrap(kInfoAndPhotos);
    case 2: return wrap(kEditor);
    case 3: return wrap(passwordScript());
    case 4: return wrap(ownCommentsScript());
    case 5: return wrap(restrictedScript());
    case 6: return wrap(replyScript());
    case 7: return wrap(portraitScript());
    default: return {};
  }
}

}  // namespace app
