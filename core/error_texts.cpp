/*
 * Turns a short error code into a message for the user by trying several tables in a fixed order
 * and ending in a general sentence when nothing matches. errorText() goes through kFixed, the
 * empty code, arabicTable() when uiLanguage is 1, kEnglish together with tr(), and last kOwn; the
 * first hit decides. The tables are constant and hold pointers to literals, and only the map
 * behind arabicTable() is built at run time. The language is read from the shared uiLanguage and
 * settings at the time of the call, so no finished message is kept.
 */
#include "core/error_texts.h"

#include <map>

#include "core/settings.h"
#include "resources/language.h"

namespace app {
namespace {

// Row with both languages side by side, used by kFixed and kOwn, which are read differently. Rows
// of kFixed choose by settings.language and may have null texts. Rows of kOwn choose by uiLanguage
// and go straight into a std::u16string, which must not be built from a null pointer, so they need
// both texts.
struct FixedText {
  // Compared as a whole and with case, so "Warning-Rejected" would not match the first row.
  const char* code;
  const char16_t* arabic;  // null: the resource string below
  // errorText() tests this pointer, not the Arabic one, to decide on the resource string. The two
  // must be null together: a row with English text and a null arabic would pass the test and then
  // build a string from null when settings.language is 1.
  const char16_t* english;
};

// Searched before everything else, so a code listed here hides a row with the same code in a later
// table. The texts do not pass through tr(), so the language table cannot change them. None of the
// three functions that list codes returns the codes of this table.
const FixedText kFixed[] = {
    {"warning-rejected", u"هذا المستخدم لا يستقبل التحذيرات", u"This user does not accept warnings."},
    {"room-warnings-disabled", u"التحذيرات غير مفعلة من قبل الماستر", u"The master has disabled warnings."},
    {"private-messages-forbidden", u"أنت ممنوع من استخدام الخاص", u"You are not allowed to use private messages."},
    {"private-message-rejected", nullptr, nullptr},
    {"profile-changed-reopen", u"تم تحديث الملف. أعد فتح تعديل ملفي قبل الحفظ.",
     u"The profile has changed. Reopen the editor before saving."},
};

// Arabic text that goes out as it stands. Since tr() is not asked, it also wins over a translation
// of the English text for the same code. The text must be neither null nor empty, because
// errorText() returns it without a check.
struct ArabicRow {
  const char* code;
  const char16_t* text;
};

// A code may stand here without a row in kEnglish. One is room-settings-locked: with uiLanguage 1
// it gives its own sentence, otherwise the search passes kEnglish and kOwn and ends in
// kGenericEnglish. Several codes share a sentence, as wrong-password and invalid-password do, so a
// message cannot be turned back into its code. The limits of 350 characters and 7 lines are plain
// words in the texts; a new limit has to be written here and in kEnglish.
const ArabicRow kArabic[] = {
    {"message-too-long", u"لا يمكنك إرسال أكثر من 350 حرفًا"},
    {"network-error", u"تعذر الاتصال بالسيرفر. تحقق من اتصالك وحاول مجددًا."},
    {"camera-start-not-allowed", u"صلاحيات الغرفة ما بتسمح لك بتشغيل الكاميرا."},
    {"camera-not-allowed", u"صلاحيات الغرفة ما بتسمح لك بتشغيل الكاميرا."},
    {"camera-access-denied", u"ويندوز منع الوصول للكاميرا. تحقّق من أذونات الكاميرا."},
    {"camera-busy", u"الكاميرا قيد الاستخدام في برنامج آخر."},
    {"camera-disconnected", u"انقطع الاتصال بالكاميرا."},
    {"camera-unsupported", u"التقاط الفيديو غير مدعوم على هذا الجهاز."},
    {"camera-open-failed", u"تعذّر فتح الكاميرا."},
    {"camera-not-found", u"ما تم العثور على كاميرا."},
    {"camera-no-format", u"الكاميرا ما بتوفّر صيغة فيديو مدعومة."},
    {"camera-publish-failed", u"تعذّر بدء بث الكاميرا."},
    {"camera-no-video", u"ما وصل فيديو من الكاميرا."},
    {"camera-encryption-required", u"الغرفة بتتطلب بث كاميرا مشفّر."},
    {"camera-encryption-unavailable", u"خدمة الكاميرا المشفّرة غير متاحة."},
    {"camera-encryption-revision-mismatch", u"تغيّرت جلسة بث الكاميرا. سكّر الكاميرا وافتحها من جديد."},
    {"camera-encrypted-publication-missing", u"تعذّر تجهيز جلسة بث الكاميرا المشفّرة."},
    {"livekit-not-ready", u"خدمة الفيديو لسه عم تجهز. جرّب بعد لحظات."},
    {"livekit-camera-token-unavailable", u"تعذّر بدء جلسة بث مع خادم الفيديو."},
    {"invalid-room-key", u"الغرفة غير موجودة"},
    {"room-not-found", u"الغرفة غير موجودة"},
    {"room-session-expired", u"انتهت الجلسة"},
    {"room-locked", u"الغرفة مقفلة"},
    {"invalid-room-password", u"كلمة مرور الغرفة غير صحيحة"},
    {"invalid-member-credentials", u"كلمة مرور الغرفة غير صحيحة"},
    {"invalid-name-credentials", u"كلمة مرور الاسم غير صحيحة"},
    {"invalid-identity-password", u"كلمة مرور الاسم غير صحيحة"},
    {"registered-passwords-required", u"يرجى ادخال كلمة مرور صحيحة"},
    {"member-password-required", u"يرجى ادخال كلمة مرور صحيحة"},
    {"registered-passwords-mismatch", u"يرجى ادخال كلمة مرور صحيحة"},
    {"root-credentials-or-room-grant-invalid", u"يرجى ادخال كلمة مرور صحيحة"},
    {"wrong-password", u"يرجى ادخال كلمة مرور صحيحة"},
    {"invalid-password", u"يرجى ادخال كلمة مرور صحيحة"},
    {"invalid-account-password", u"كلمة مرور اللون غير صحيحة"},
    {"username-already-in-room", u"الاسم مستخدم في الغرفة"},
    {"registered-account-required", u"هذه الميزة متاحة للحسابات المسجلة فقط."},
    {"identity-required", u"هذه الميزة متاحة للحسابات المسجلة فقط."},
    {"profile-account-required", u"هذه الميزة متاحة للحسابات المسجلة فقط."},
    {"private-messages-disabled", u"تم تعطيل الخاص بالغرفة"},
    {"room-private-disabled", u"تم تعطيل الخاص بالغرفة"},
    {"private-messages-admins-only", u"الرسائل الخاصة بالغرفة متاحة للمشرفين فقط"},
    {"private-messages-members-only", u"الرسائل الخاصة بالغرفة متاحة للأعضاء والمشرفين فقط"},
    {"message-too-many-lines", u"لا يمكنك إرسال أكثر من 7 أسطر"},
    {"reported-warning-not-found", u"رسالة التحذير لم تعد متاحة للتبليغ."},
    {"target-protected", u"لا يمكنك تنفيذ هذا الإجراء على هذا الحساب"},
    {"room-master-names-disabled", u"لا يمكنك إضافة أسماء ماستر بسبب قفل اللوحة"},
    {"room-settings-locked", u"لا يمكنك تغيير الإعدادات بسبب قفل اللوحة من Master"},
};

// English rows, searched from the first. The Arabic column is shown in the Arabic UI when the
// language table has no translation of the English text; rows whose code the Arabic table holds
// leave it empty.
struct EnglishRow {
  // Row order matters only for a repeated code: errorText() returns at the first match, and a
  // later row with the same code is not reached.
  const char* code;
  // Serves both as the message and as the argument of tr(). Rewording it therefore also changes
  // what is looked up in the language table, and a translation stored for the old wording no
  // longer applies.
  const char16_t* english;
  // Null suits codes that arabicTable() answers first, such as network-error. If such a code is
  // taken out of kArabic, this column has to be filled, or the Arabic UI can end up with
  // kGenericArabic for it.
  const char16_t* arabic;
};

// Numbers in the sentences, such as 6 characters for new-password-too-short or 15 minutes for
// too-many-password-attempts, are fixed text in both columns, and errorText() fills in no values.
// The user, ip and client forms of banned-from-room share one sentence, so the message does not
// tell which kind of ban applied.
const EnglishRow kEnglish[] = {
    {"network-error", u"Cannot reach the server. Check your connection.", nullptr},
    {"invalid-room-key", u"Invalid room key.", nullptr},
    {"room-not-found", u"The room was not found.", nullptr},
    {"room-expired", u"This room has expired.", u"انتهت صلاحية هذه الغرفة."},
    {"room-locked", u"The room is locked.", nullptr},
    {"invalid-room-password", u"Wrong room password.", nullptr},
    {"room-capacity-reached", u"The room is full.", u"الغرفة ممتلئة."},
    {"username-already-in-room", u"This name is already in the room.", nullptr},
    {"invalid-username-character", u"The name contains a character that is not allowed.",
     u"الاسم يحتوي على حرف غير مسموح."},
    {"username-too-short", u"The name is too short.", u"الاسم قصير جدًا."},
    {"username-too-long", u"The name is too long.", u"الاسم طويل جدًا."},
    {"empty-username", u"Please enter a name.", u"يرجى إدخال اسم."},
    {"invalid-avatar", u"Invalid avatar.", u"الصورة الرمزية غير صالحة."},
    {"invalid-mode", u"Invalid login type.", u"نوع الدخول غير صالح."},
    {"invalid-client-id", u"Invalid program identity. Restart the program.",
     u"هوية البرنامج غير صالحة. أعد تشغيل البرنامج."},
    {"user-banned-from-room", u"You are banned from this room.", u"أنت محظور من هذه الغرفة."},
    {"ip-banned-from-room", u"You are banned from this room.", u"أنت محظور من هذه الغرفة."},
    {"client-banned-from-room", u"You are banned from this room.", u"أنت محظور من هذه الغرفة."},
    {"registered-account-required", u"This name is registered. Log in as a member with its password.", nullptr},
    {"registered-required", u"This room is for registered names only.", u"هذه الغرفة للأسماء المسجلة فقط."},
    {"member-required", u"This room is for members only.", u"هذه الغرفة للأعضاء فقط."},
    {"guest-password-not-allowed", u"Guests do not use a password. Choose the member login.",
     u"الزوار لا يستخدمون كلمة مرور. اختر دخول الأعضاء."},
    {"machine-lock-requires-account", u"Locking to a device needs a registered account.",
     u"القفل على جهاز يحتاج إلى حساب مسجل."},
    {"machine-locked-to-another-device", u"This account is locked to another device.",
     u"هذا الحساب مقفل على جهاز آخر."},
    {"room-session-expired", u"The session has expired.", nullptr},
    {"text-sending-disabled", u"Sending text is disabled for you.", u"إرسال النصوص معطل لك."},
    {"public-message-not-allowed", u"You are not allowed to write in the public chat.",
     u"غير مسموح لك بالكتابة في العام."},
    {"private-messages-disabled", u"Private messages are disabled in this room.", nullptr},
    {"private-messages-admins-only", u"Private messages in this room are for admins only.", nullptr},
    {"private-messages-members-only", u"Private messages in this room are for members and admins only.", nullptr},
    {"message-too-many-lines", u"You cannot send more than 7 lines.", nullptr},
    {"recipient-not-in-room", u"The recipient is no longer in the room.", u"المستلم لم يعد في الغرفة."},
    {"invalid-message", u"The message is invalid.", u"الرسالة غير صالحة."},
    {"master-authentication-failed", u"The master login failed.", u"فشل التحقق من الماستر."},
    {"role-account-limit-reached", u"The number of accounts for this rank is at its limit.",
     u"تم بلوغ الحد الأقصى لحسابات هذه الرتبة."},
    {"clear-text-not-allowed", u"You are not allowed to clear the chat.", u"غير مسموح لك بمسح الكتابة."},
    {"invalid-room-status", u"Invalid status.", u"الحالة غير صالحة."},
    {"wrong-password", u"Wrong password.", nullptr},
    {"invalid-password", u"Invalid password.", nullptr},
    {"password-required", u"Please enter the password.", u"يرجى إدخال كلمة المرور."},
    {"password-mismatch", u"The passwords do not match.", u"كلمتا المرور غير متطابقتين."},
    {"account-not-found", u"The account was not found.", u"الحساب غير موجود."},
    {"account-exists", u"This account already exists.", u"هذا الحساب موجود مسبقًا."},
    {"room-list-unavailable", u"The room list is not available right now.", u"قائمة الغرف غير متاحة حاليًا."},
    {"room-state-unavailable", u"The room is not available right now.", u"الغرفة غير متاحة حاليًا."},
    {"user-action-not-allowed", u"You are not allowed to do this to this user.",
     u"غير مسموح لك بتنفيذ هذا الإجراء على هذا المستخدم."},
    {"unban-not-allowed", u"You are not allowed to lift this ban.", u"غير مسموح لك بإلغاء هذا الحظر."},
    {"invalid-user-action", u"Invalid action.", u"إجراء غير صالح."},
    {"invalid-duration", u"Invalid duration.", u"مدة غير صالحة."},
    {"invalid-warning", u"Invalid warning.", u"تحذير غير صالح."},
    {"target-not-found-or-protected", u"The user was not found or is protected.", u"المستخدم غير موجود أو محمي."},
    {"higher-role-protected", u"You cannot do this to a user with a higher role.",
     u"لا يمكنك تنفيذ هذا على مستخدم برتبة أعلى."},
    {"master-user-protected", u"The master is protected.", u"الماستر محمي."},
    {"broadcast-not-allowed", u"You are not allowed to send broadcasts.", u"غير مسموح لك بإرسال التعميم."},
    {"warning-not-allowed", u"You are not allowed to send warnings.", u"غير مسموح لك بإرسال التحذيرات."},
    {"invalid-warning-message", u"The warning text is invalid.", u"نص التحذير غير صالح."},
    {"reported-warning-not-found", u"The warning is no longer available to report.", nullptr},
    {"no-admin-recipients", u"No admin is in the room to receive this.", u"لا يوجد مشرف في الغرفة لاستلام هذا."},
    {"active-user-not-found", u"The user is no longer in the room.", u"المستخدم لم يعد موجودًا في الغرفة."},
    {"member-password-required", u"Please enter the member password.", nullptr},
    {"root-credentials-or-room-grant-invalid", u"Please enter a correct password.", nullptr},
    {"invalid-name-credentials", u"Wrong name password.", nullptr},
    {"invalid-member-credentials", u"Wrong room password.", nullptr},
    {"invalid-name-code", u"Invalid name code.", u"رمز الاسم غير صالح."},
    {"name-code-required", u"Please enter the name code.", u"يرجى إدخال رمز الاسم."},
    {"too-many-password-attempts", u"Too many attempts. Please try again in 15 minutes.",
     u"محاولات كثيرة. حاول مجددًا بعد 15 دقيقة."},
    {"registered-passwords-mismatch", u"The passwords of the registered name do not match.", nullptr},
    {"image-sending-disabled", u"Sending pictures is disabled.", u"إرسال الصور معطل."},
    {"voice-moderator-required", u"Only a moderator can do this with the microphone.",
     u"هذا الإجراء على المايك للمشرفين فقط."},
    {"invalid-voice-action", u"Invalid microphone action.", u"إجراء مايك غير صالح."},
    {"microphone-occupied", u"The microphone is occupied.", u"المايك مشغول."},
    {"livekit-recovery-pending", u"The voice service is restarting. Try again shortly.",
     u"خدمة الصوت تعيد التشغيل. حاول بعد قليل."},
    // The media server carries both the voice and the cameras.
    {"livekit-not-configured", u"The media server is not set up for this room.", u"خادم الوسائط غير مهيأ لهذه الغرفة."},
    {"voice-not-connected", u"Voice is not connected.", u"الصوت غير متصل."},
    {"voice-not-allowed", u"You are not allowed to talk.", u"غير مسموح لك بالتحدث."},
    {"no-microphone", u"No microphone found.", u"لم يتم العثور على مايكروفون."},
    {"microphone-open-failed", u"The microphone could not be opened.", u"تعذر فتح المايكروفون."},
    {"microphone-lost", u"The microphone was disconnected.", u"انقطع الاتصال بالمايكروفون."},
    {"voice-publish-failed", u"Your voice could not be sent.", u"تعذر إرسال صوتك."},
    {"voice-publish-permission-timeout", u"The server did not allow talking in time. Try again.",
     u"لم يسمح السيرفر بالتحدث في الوقت المحدد. حاول مجددًا."},
    {"voice-token-unavailable", u"The voice service did not answer. Try again.", u"خدمة الصوت لم تستجب. حاول مجددًا."},
    {"message-too-long", u"You cannot send more than 350 characters.", nullptr},
    {"camera-start-not-allowed", u"The room does not allow you to start the camera.", nullptr},
    {"camera-not-allowed", u"The room does not allow you to start the camera.", nullptr},
    {"camera-access-denied", u"Windows blocked access to the camera. Check the camera permissions.", nullptr},
    {"camera-busy", u"The camera is in use by another program.", nullptr},
    {"camera-disconnected", u"The camera was disconnected.", nullptr},
    {"camera-unsupported", u"Video capture is not supported on this computer.", nullptr},
    {"camera-open-failed", u"The camera could not be opened.", nullptr},
    {"camera-not-found", u"No webcam found", nullptr},
    {"camera-no-format", u"The camera offers no supported video format.", nullptr},
    {"camera-publish-failed", u"The camera broadcast could not be started.", nullptr},
    {"camera-encryption-required", u"This room requires an encrypted camera broadcast.", nullptr},
    {"camera-encryption-unavailable", u"The encrypted camera service is not available.", nullptr},
    {"camera-encryption-revision-mismatch", u"The camera session changed. Close the camera and open it again.",
     nullptr},
    {"camera-encrypted-publication-missing", u"The encrypted camera session could not be prepared.", nullptr},
    {"camera-no-video", u"No video arrived from the camera.", nullptr},
    {"livekit-not-ready", u"The video service is still starting. Try again in a moment.", nullptr},
    {"livekit-camera-token-unavailable", u"A broadcast session with the video server could not be started.", nullptr},
    {"livekit-camera-stop-failed", u"The camera broadcast could not be stopped.", u"تعذّر إيقاف بث الكاميرا."},
    {"camera-not-running", u"The camera is not on.", u"الكاميرا غير مشغّلة."},
    {"camera-request-already-pending", u"A camera request is already waiting for an answer.",
     u"يوجد طلب كاميرا بانتظار الرد."},
    {"target-camera-not-allowed", u"This user's camera cannot be viewed.", u"لا يمكن مشاهدة كاميرا هذا المستخدم."},
    {"camera-request-target-not-in-room", u"The user is no longer in the room.", u"المستخدم لم يعد في الغرفة."},
    {"camera-request-expired-or-not-found", u"The camera request has expired.", u"انتهت صلاحية طلب الكاميرا."},
    {"camera-request-responder-mismatch", u"This camera request is not meant for you.",
     u"طلب الكاميرا هذا ليس موجهًا إليك."},
    {"camera-requester-left-room", u"The user who asked has left the room.", u"صاحب الطلب غادر الغرفة."},
    {"camera-request-already-handled", u"The camera request has already been answered.",
     u"تم الرد على طلب الكاميرا مسبقًا."},
    {"invalid-camera-response", u"Invalid camera answer.", u"رد كاميرا غير صالح."},
    {"invalid-camera-snapshot", u"Invalid camera picture.", u"صورة كاميرا غير صالحة."},
    {"target-not-found", u"The user was not found.", u"المستخدم غير موجود."},
    {"bad-request", u"The request was invalid.", u"الطلب غير صالح."},
    {"invalid-current-password", u"Wrong password.", u"كلمة المرور غير صحيحة."},
    {"new-password-too-short", u"The new password must be at least 6 characters.",
     u"يجب أن تتكون كلمة المرور الجديدة من 6 أحرف على الأقل."},
    {"password-confirmation-mismatch", u"The password confirmation does not match.", u"تأكيد كلمة المرور غير مطابق."},
    {"invalid-password-character", u"The password contains a character that is not allowed.",
     u"كلمة المرور تحتوي على حرف غير مسموح."},
    {"password-too-long", u"The password is too long.", u"كلمة المرور طويلة جدًا."},
    {"invalid-password-fields", u"Please fill in the password fields correctly.",
     u"يرجى تعبئة حقول كلمة المرور بشكل صحيح."},
    {"own-profile-only", u"You are not allowed to do this.", u"غير مسموح لك بذلك."},
    {"password-change-failed", u"Error Changing Password", u"خطأ في تغيير كلمة المرور"},
    {"room-management-not-allowed", u"You are not allowed to manage this room.", u"غير مسموح لك بإدارة هذه الغرفة."},
    {"account-management-not-allowed", u"You are not allowed to manage accounts.", u"غير مسموح لك بإدارة الحسابات."},
    {"account-role-management-not-allowed", u"You are not allowed to change this rank.",
     u"غير مسموح لك بتغيير هذه الرتبة."},
    {"account-permission-delegation-not-allowed", u"You cannot give permissions that you do not have.",
     u"لا يمكنك منح صلاحيات لا تملكها."},
    {"adding-master-not-allowed", u"You are not allowed to add a master.", u"غير مسموح لك بإضافة ماستر."},
    {"master-account-protected", u"The master account is protected.", u"حساب الماستر محمي."},
    {"invalid-username", u"Invalid name.", u"اسم غير صالح."},
    {"invalid-account-role", u"Invalid rank.", u"رتبة غير صالحة."},
    {"invalid-account-flags", u"Invalid account options.", u"خيارات الحساب غير صالحة."},
    {"invalid-account-password", u"Wrong account password.", nullptr},
    {"device-ban-not-allowed", u"You are not allowed to ban devices.", u"غير مسموح لك بحظر الأجهزة."},
    {"invalid-ip-address", u"Invalid IP address.", u"عنوان IP غير صالح."},
    {"invalid-ban-kind", u"Invalid ban type.", u"نوع الحظر غير صالح."},
    {"primary-master-only", u"Only the main master can do this.", u"هذا الإجراء للماستر الرئيسي فقط."},
    {"room-settings-not-allowed", u"You are not allowed to change the room settings.",
     u"غير مسموح لك بتغيير إعدادات الغرفة."},
    {"room-lock-password-required", u"Please enter the room lock password.", u"يرجى إدخال كلمة مرور قفل الغرفة."},
    {"invalid-room-color", u"Invalid room color.", u"لون الغرفة غير صالح."},
    {"invalid-room-capacity", u"Invalid room capacity.", u"سعة الغرفة غير صالحة."},
    {"invalid-talking-duration", u"Invalid talking time.", u"مدة التحدث غير صالحة."},
    {"invalid-room-lock-mode", u"Invalid lock type.", u"نوع القفل غير صالح."},
    {"invalid-title", u"Invalid title.", u"العنوان غير صالح."},
    {"clear-login-history-not-allowed", u"You are not allowed to clear the login log.",
     u"غير مسموح لك بمسح سجل الدخول."},
    {"user-not-in-room", u"The user is not in the room.", u"المستخدم غير موجود في الغرفة."},
    {"invalid-profile", u"Invalid profile.", u"الملف الشخصي غير صالح."},
    {"invalid-profile-field", u"A profile field is invalid.", u"أحد حقول الملف الشخصي غير صالح."},
    {"invalid-profile-style", u"Invalid profile style.", u"نمط الملف الشخصي غير صالح."},
    {"invalid-profile-social", u"Invalid social link.", u"رابط التواصل غير صالح."},
    {"profile-too-long", u"The profile text is too long.", u"نص الملف الشخصي طويل جدًا."},
    {"invalid-profile-character", u"The profile contains a character that is not allowed.",
     u"الملف الشخصي يحتوي على حرف غير مسموح."},
    {"profile-save-failed", u"The profile could not be saved.", u"تعذر حفظ الملف الشخصي."},
    {"premium-profile-feature-required", u"This profile feature needs a premium account.",
     u"ميزة الملف هذه تتطلب حسابًا مميزًا."},
    {"profile-album-full", u"The album is full.", u"الألبوم ممتلئ."},
    {"photo-caption-too-long", u"The caption is too long.", u"وصف الصورة طويل جدًا."},
    {"invalid-photo-caption", u"Invalid caption.", u"وصف الصورة غير صالح."},
    {"invalid-profile-jpeg", u"The picture must be a JPEG image.", u"يجب أن تكون الصورة بصيغة JPEG."},
    {"profile-photo-must-fit-640", u"The picture must fit in 640 x 640.", u"يجب ألا تتجاوز الصورة 640 × 640."},
    {"upload-too-large", u"The picture is too large.", u"الصورة كبيرة جدًا."},
    {"profile-photo-upload-failed", u"The picture could not be uploaded.", u"تعذر رفع الصورة."},
    {"invalid-photo-id", u"Invalid picture.", u"صورة غير صالحة."},
    {"own-photo-not-found", u"The picture was not found.", u"الصورة غير موجودة."},
    {"photo-set-failed", u"The picture could not be set.", u"تعذر تعيين الصورة."},
    {"photo-delete-failed", u"The picture could not be deleted.", u"تعذر حذف الصورة."},
    {"invalid-vote-packet", u"Invalid vote.", u"تصويت غير صالح."},
    {"vote-not-allowed", u"You are not allowed to start a vote.", u"غير مسموح لك ببدء تصويت."},
    {"vote-sender-mismatch", u"This vote was started by someone else.", u"هذا التصويت بدأه شخص آخر."},
    {"invalid-vote-question", u"The question is invalid (5 characters at least).",
     u"السؤال غير صالح (5 أحرف على الأقل)."},
    {"vote-not-active", u"There is no active vote.", u"لا يوجد تصويت فعّال."},
    {"vote-question-mismatch", u"This vote is no longer active.", u"هذا التصويت لم يعد فعّالًا."},
};

// Failures the program finds itself, before or without a request: texts in both languages.
const FixedText kOwn[] = {
    {"invalid-server-address", u"عنوان السيرفر غير صالح. اكتبه بالشكل http://host:port أو https://host.",
     u"The server address is not valid. Give it as http://host:port or https://host."},
    {"data-folder-not-writable",
     u"لا يمكن الكتابة في مجلد البيانات، لذلك لن تُحفظ الإعدادات والحسابات المحفوظة واختيار اللغة.",
     u"The data folder cannot be written, so settings, saved accounts and the language choice will not be kept."},
    {"saved-login-not-stored", u"تعذر حفظ الحساب: لا يمكن الكتابة في مجلد البيانات.",
     u"The account could not be saved: the data folder cannot be written."},
    {"saved-login-not-deleted", u"تعذر حذف الحساب: لا يمكن الكتابة في مجلد البيانات.",
     u"The account could not be deleted: the data folder cannot be written."},
    {"saved-logins-unreadable", u"تعذر قراءة ملف الحسابات المحفوظة أو كتابته.",
     u"The file of saved accounts could not be read or written."},
};

// The last resort of errorText(). Both generic texts must stay non-empty, since they are returned
// without a further check and the promise of a message that is never empty rests on them.
constexpr char16_t kGenericArabic[] = u"تعذر تنفيذ الطلب. تحقق من الاتصال وحاول مرة أخرى.";
constexpr char16_t kGenericEnglish[] = u"Unable to complete the request. Please try again.";

// Index over kArabic for lookup by code. The map is a static local, so the returned reference
// stays valid after the call. It is sorted by code and does not keep the order of the table.
const std::map<std::string_view, const char16_t*>& arabicTable() {
  // The lambda runs once, on the first call, and the language makes threads that arrive meanwhile
  // wait for the finished map. errorText() calls this only with uiLanguage 1, so other languages
  // do not cause it to be built.
  static const std::map<std::string_view, const char16_t*> table = [] {
    std::map<std::string_view, const char16_t*> m;
    // emplace() leaves an existing key alone, so of two rows with one code the earlier counts, the
    // same rule as in the linear searches. The keys are views of the literals and copy no
    // characters.
    for (const ArabicRow& r : kArabic) m.emplace(r.code, r.text);
    return m;
  }();
  return table;
}

// Reads uiLanguage on each call, so the text follows a change of language. Returning a
// std::u16string rather than a pointer lets errorText() use it beside another string in a
// conditional expression.
std::u16string generic() { return uiLanguage == 1 ? kGenericArabic : kGenericEnglish; }

}  // namespace

// The order of the steps decides which text wins. Take room-expired with uiLanguage 1: kFixed has
// no such row, the code is not empty, and kArabic lacks it, so its row in kEnglish hands "This
// room has expired." to tr(). If that comes back unchanged, the row's Arabic text is returned; a
// different, non-empty result is shown instead. With the same language, network-error already ends
// at arabicTable(), and tr() is not called. The code is compared as a view and need not end in a
// null character.
std::u16string errorText(std::string_view code) {
  for (const FixedText& f : kFixed) {
    if (code != f.code) continue;
    // In kFixed this holds for private-message-rejected alone. Its wording comes from the
    // resources, and an empty resource string is replaced by the generic text.
    if (!f.english) {
      std::u16string text = resourceString("UnitMain_rsNOPVT");
      return text.empty() ? generic() : text;
    }
    // These rows follow settings.language, while the other tables and generic() follow uiLanguage.
    // If the two values differ, the language of a message depends on the table that held its code.
    return settings.language == 1 ? f.arabic : f.english;
  }
  // A failure that came without a code gets "Unknown error" through tr(). Without this step it
  // would match no row and end in the generic sentence, like a code that is not listed.
  if (code.empty()) {
    std::u16string text = tr(u"Unknown error");
    return text.empty() ? generic() : text;
  }
  // Has to come before kEnglish. A code such as camera-busy is in both tables, with a null Arabic
  // column in kEnglish, so searching there first could give kGenericArabic in place of the
  // specific sentence. A miss is normal and simply leads on to kEnglish.
  if (uiLanguage == 1) {
    const auto& table = arabicTable();
    auto it = table.find(code);
    if (it != table.end()) return it->second;
  }
  for (const EnglishRow& r : kEnglish) {
    if (code != r.code) continue;
    std::u16string translated = tr(r.english);
    // A result equal to the input is taken as a missing translation. Only Arabic needs this test,
    // because the row has a text of its own for it; with another uiLanguage the unchanged English
    // sentence is shown. kGenericArabic covers a row with a null column whose code is not in
    // kArabic either.
    if (uiLanguage == 1 && translated == r.english) return r.arabic ? r.arabic : kGenericArabic;
    // An empty translation differs from the English sentence, so it passes the test above and is
    // replaced here, which keeps the message from being empty.
    return translated.empty() ? generic() : translated;
  }
  // Neither tr() nor the resources take part here: uiLanguage 1 gives the Arabic text and any
  // other value the English one. As this table comes last, a code of kOwn that is also added to
  // kEnglish would no longer get its text from here.
  for (const FixedText& f : kOwn)
    if (code == f.code) return uiLanguage == 1 ? f.arabic : f.english;
  // Reached by a code that no table answered. The message does not contain the code, so a caller
  // that needs it for diagnosis has to keep it.
  return generic();
}

// The views point at string literals, so they stay valid after the vector is gone. Codes that
// stand only in kArabic, kFixed or kOwn are not included, so this is not the full set that
// errorText() can answer.
std::vector<std::string_view> englishErrorCodes() {
  std::vector<std::string_view> out;
  for (const EnglishRow& r : kEnglish) out.push_back(r.code);
  return out;
}

// Covers kOwn alone; kFixed has the same row type, but its codes are not returned.
std::vector<std::string_view> ownErrorCodes() {
  std::vector<std::string_view> out;
  for (const FixedText& f : kOwn) out.push_back(f.code);
  return out;
}

// Walks kArabic itself and not the map of arabicTable(), which would sort the codes and drop a
// repeated one. A check for duplicates can therefore find them in this list.
std::vector<std::string_view> arabicErrorCodes() {
  std::vector<std::string_view> out;
  for (const ArabicRow& r : kArabic) out.push_back(r.code);
  return out;
}

}  // namespace app
