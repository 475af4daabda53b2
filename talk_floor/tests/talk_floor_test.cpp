// The talk side of a talk floor: request, queue, grant, publishing, live, release, floor loss,
// lease recovery, the deadlines, activity reports and the automatic talk test.
#include <gtest/gtest.h>

#include "talk_floor/talk_floor.h"
#include "talk_floor/tests/talk_fakes.h"

using app::ConnectionState;
using app::TalkState;
using talktest::Harness;
using talktest::noTransport;
using talktest::reply;

namespace {

// The harness files calls by path, and these names pick which calls a test answers, reads or
// counts. The tone test expects no kRequest call after a request-with-tone one, so a longer path
// must not count under a shorter one.
const char* kRequest = "/api/v1/room/voice/request";
const char* kRelease = "/api/v1/room/voice/release";
const char* kRecover = "/api/v1/room/voice/recover";
const char* kActivity = "/api/v1/room/voice/activity";

// A grant and a queue place are both a 200 with ok true. Only the queued flag tells them apart, so
// the floor has to read the body and not just the status.
net::Reply granted() { return reply(200, "{\"ok\":true,\"queued\":false}"); }
net::Reply queued() { return reply(200, "{\"ok\":true,\"queued\":true}"); }

TEST(TalkFloorTalk, RequestGrantPermissionAndTrackOpenReachLive) {
  Harness h;
  auto& f = h.joinedFloor();
  f.requestTalk();
  EXPECT_EQ(f.talkState(), TalkState::Requesting);
  // The microphone already runs while the request is unanswered. Paths that end talking early,
  // even before a grant, therefore have a running microphone to stop.
  EXPECT_TRUE(h.mic().running);
  EXPECT_TRUE(h.room.controls.talking);
  auto req = h.callsTo(kRequest);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0]->body, "{\"sessionId\":\"s-own\"}");
  h.answer(kRequest, granted());
  EXPECT_EQ(f.talkState(), TalkState::Granted);
  EXPECT_EQ(h.room.polls, 1);
  h.permission(true);
  EXPECT_EQ(f.talkState(), TalkState::Publishing);
  EXPECT_EQ(h.client().publishes, 1);
  h.trackOpen();
  EXPECT_EQ(f.talkState(), TalkState::Live);
  // The microphone's frames go to the current connection.
  uint8_t frame[3] = {1, 2, 3};
  h.mic().sink(frame, 3, 960);
  EXPECT_EQ(h.client().frames, 1);
  // The level bar shows only while live, with its timer.
  h.mic().levelValue = 57;
  f.updateLevelMeter();
  EXPECT_TRUE(h.room.controls.levelVisible);
  // The raw level 57 is expected as 12 on the controls, so the meter rescales the microphone's
  // value instead of passing it on.
  EXPECT_EQ(h.room.controls.level, 12);
  EXPECT_TRUE(h.room.levelTimer);
}

// The permission and the HTTP reply arrive independently, in either order. An early permission is
// remembered without leaving Requesting, and the reply then leads straight to Publishing with no
// stop in Granted.
TEST(TalkFloorTalk, APermissionBeforeTheReplyStartsPublishingAtOnce) {
  Harness h;
  auto& f = h.joinedFloor();
  f.requestTalk();
  h.permission(true);
  EXPECT_EQ(f.talkState(), TalkState::Requesting);
  h.answer(kRequest, granted());
  EXPECT_EQ(f.talkState(), TalkState::Publishing);
}

TEST(TalkFloorTalk, QueuedThenPermissionPublishes) {
  Harness h;
  auto& f = h.joinedFloor();
  f.requestTalk();
  h.answer(kRequest, queued());
  EXPECT_EQ(f.talkState(), TalkState::Queued);
  // No deadline while queued.
  h.advance(60000);
  // A minute is well past both the six-second permission limit and the ten-second publishing
  // limit, so either one wrongly running while queued would show up here.
  f.tick();
  EXPECT_EQ(f.talkState(), TalkState::Queued);
  h.permission(true);
  EXPECT_EQ(f.talkState(), TalkState::Publishing);
}

TEST(TalkFloorTalk, PressingTheButtonInAnyStateReleasesWithClientButton) {
  // Each state is reached, then the button is pressed.
  const std::vector<TalkState> states = {TalkState::Requesting, TalkState::Queued, TalkState::Granted,
                                         TalkState::Publishing, TalkState::Live,   TalkState::Recovering};
  for (TalkState target : states) {
    // Each target gets a fresh harness, so the release count and the request id start anew and one
    // state's calls can't satisfy the checks of the next.
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    if (target == TalkState::Queued) h.answer(kRequest, queued());
    // These comparisons depend on the order of the TalkState values: Queued before Granted, then
    // Publishing, then Live. For Live, the grant, the permission and the track opening are all
    // applied; for Queued, none of them. Recovering is excluded by name because it is reached
    // through a lost connection. Reordering the enum would change which steps run.
    if (target >= TalkState::Granted && target != TalkState::Recovering) h.answer(kRequest, granted());
    if (target >= TalkState::Publishing && target != TalkState::Recovering) h.permission(true);
    if (target == TalkState::Live) h.trackOpen();
    if (target == TalkState::Recovering) {
      h.answer(kRequest, granted());
      h.disconnected("ws-closed");
    }
    ASSERT_EQ(f.talkState(), target) << int(target);
    const int id = f.requestId();
    f.requestTalk();
    EXPECT_EQ(f.talkState(), TalkState::Idle) << int(target);
    // A release moves the request id on by exactly one. The fallback from a tone request to a
    // plain one, tested further down, keeps the id because it is still the same press.
    EXPECT_EQ(f.requestId(), id + 1);
    auto release = h.callsTo(kRelease);
    // One release call is expected even from Requesting, where no reply has come yet. That differs
    // from a microphone failure in the same state, which sends none.
    ASSERT_EQ(release.size(), 1u) << int(target);
    EXPECT_EQ(release[0]->body, "{\"sessionId\":\"s-own\",\"reason\":\"client-button\"}");
    EXPECT_FALSE(h.mic().running);
    h.answer(kRelease, reply(200));
    // The bound is "at least" because the states that passed through a grant have already polled
    // once before the release is answered.
    EXPECT_GE(h.room.polls, 1);
  }
}

TEST(TalkFloorTalk, AReplyAfterTheUserReleasedIsIgnored) {
  Harness h;
  auto& f = h.joinedFloor();
  f.requestTalk();
  // The second press is the release. The grant that arrives afterwards must neither revive the
  // talk nor cause the room poll that a current grant does.
  f.requestTalk();
  h.answer(kRequest, granted());
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  EXPECT_EQ(h.room.polls, 0);
}

TEST(TalkFloorTalk, RefusedRequestsEndTalkingAndSayWhy) {
  struct Case {
    net::Reply r;
    int reconnects, notAllowed;
    const char* error;
  };
  // The outcome follows the error in the body as well as the status: voice-not-allowed comes with
  // a 200 and is still a refusal. The expired session asks for a reconnect, two codes show the
  // not-allowed notice, and floor-busy is shown as its own code. A null error means that the shown
  // errors aren't checked for that case.
  const Case cases[] = {
      {reply(401, "{\"ok\":false,\"error\":\"room-session-expired\"}"), 1, 0, nullptr},
      {reply(200, "{\"ok\":false,\"error\":\"voice-not-allowed\"}"), 0, 1, nullptr},
      {reply(403, "{\"ok\":false,\"error\":\"microphone-closed\"}"), 0, 1, nullptr},
      {reply(409, "{\"ok\":false,\"error\":\"floor-busy\"}"), 0, 0, "floor-busy"},
  };
  for (const Case& c : cases) {
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.answer(kRequest, c.r);
    EXPECT_EQ(f.talkState(), TalkState::Idle) << c.r.body;
    EXPECT_EQ(f.connectionState(), ConnectionState::Joined);
    EXPECT_EQ(h.room.reconnects, c.reconnects) << c.r.body;
    EXPECT_EQ(h.room.notAllowed, c.notAllowed) << c.r.body;
    if (c.error) {
      ASSERT_FALSE(h.room.errors.empty());
      EXPECT_EQ(h.room.errors.back(), c.error);
    }
    // A refused request never gave the user a floor, so there is nothing to hand back and no
    // release call goes out.
    EXPECT_EQ(h.countOf(kRelease), 0u);
  }
}

// A 503 or a missing reply isn't taken as a refusal. The talk goes to Recovering instead of Idle,
// and the voice connection is rebuilt although it had not itself reported a failure.
TEST(TalkFloorTalk, ServerOrTransportFailuresOfTheRequestRebuildTheConnectionAndRecover) {
  for (const net::Reply& r : {reply(503, "{\"ok\":false}"), noTransport()}) {
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.answer(kRequest, r);
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait);
    EXPECT_TRUE(h.logged("closed sid=PA_1 reason=voice-request-transport"));
  }
}

TEST(TalkFloorTalk, NotAllowedOrNotConnectedRequestsSayWhy) {
  {
    Harness h;
    h.room.open = false;
    auto& f = h.joinedFloor();
    f.requestTalk();
    EXPECT_EQ(h.room.notAllowed, 1);
    EXPECT_EQ(f.talkState(), TalkState::Idle);
  }
  {
    Harness h;
    // The floor is started but its token call is left unanswered, so there is no connection yet.
    // Pressing Talk must report that without sending a second token call beside the first.
    auto& f = h.make();
    f.start();
    f.requestTalk();
    EXPECT_EQ(h.room.errors.back(), "voice-not-connected");
    EXPECT_EQ(h.countOf("/api/v1/room/voice/token"), 1u);  // one already under way
  }
  {
    Harness h;
    h.micStartOk = false;
    auto& f = h.joinedFloor();
    f.requestTalk();
    EXPECT_EQ(f.talkState(), TalkState::Idle);
    EXPECT_EQ(h.room.errors.back(), "microphone-open-failed");
    // The microphone is opened before the server is asked. If it fails to open, no request has
    // gone out and no release is needed.
    EXPECT_EQ(h.countOf(kRequest), 0u);
  }
}

TEST(TalkFloorTalk, ExpiringTurnCredentialsReconnectFirstAndRepeatTheRequestAfterTheJoin) {
  Harness h;
  auto& f = h.joinedFloor();
  // The flag is set after the join, so the press itself finds the credentials expiring. It drops
  // the connection and keeps the wish to talk, though the state reads Idle meanwhile. The request
  // goes out once PA_2 has joined, without a second press.
  h.client().expiring = true;
  f.requestTalk();
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait);
  EXPECT_EQ(h.countOf(kRequest), 0u);
  h.runTeardowns();
  h.advance(2000);
  f.tick();
  h.tokenOk();
  h.joined("PA_2");
  EXPECT_EQ(f.talkState(), TalkState::Requesting);
  EXPECT_EQ(h.countOf(kRequest), 1u);
}

TEST(TalkFloorTalk, DeadlinesOfSixAndTenSecondsForceAReconnect) {
  {
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.answer(kRequest, granted());
    // The limit is inclusive: 5999 ms after the grant nothing happens, and at 6000 ms the next
    // tick closes the connection. Time passing alone does nothing; the deadlines are acted on in
    // tick.
    h.advance(5999);
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Granted);
    h.advance(1);
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    EXPECT_TRUE(h.logged("closed sid=PA_1 reason=permission-timeout"));
  }
  {
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.answer(kRequest, granted());
    h.permission(true);
    // 9999 ms is also beyond the six-second limit, so staying in Publishing shows that the
    // permission deadline ends once permission arrives and the ten-second one takes over.
    h.advance(9999);
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Publishing);
    h.advance(1);
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    EXPECT_TRUE(h.logged("closed sid=PA_1 reason=publisher-missing-ready"));
  }
}

TEST(TalkFloorTalk, AClosedConnectionKeepsAQueuedRequestAndRecoversAHeldFloor) {
  {
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.answer(kRequest, queued());
    h.disconnected("ws-closed");
    EXPECT_EQ(f.talkState(), TalkState::Queued);
    // The place in the queue outlives the connection, but the microphone doesn't keep running
    // while there is nothing to send to.
    EXPECT_FALSE(h.mic().running);
  }
  {
    // Live, lost twice: the 65 s window counts from the first loss.
    Harness h;
    auto& f = h.liveFloor();
    h.disconnected("ws-closed");
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    h.runTeardowns();
    h.advance(30000);
    f.tick();
    h.tokenOk();
    h.joined("PA_2");
    h.disconnected("ws-closed");
    h.runTeardowns();
    // With the first loss at 0 and the second at 30000 ms, this tick falls at 64999 ms and the
    // next at 65000, where the window ends. Had the second loss restarted the window, it would run
    // until 95000 and the floor would still be Recovering.
    h.advance(34999);
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    h.advance(1);
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Idle);
    EXPECT_EQ(h.room.errors.back(), "voice-publish-failed");
    EXPECT_TRUE(h.logged("talk: released sid=PA_2 reason=recovery-deadline request=none"));
  }
}

TEST(TalkFloorTalk, ARecoveredLeaseGrantsAgainAndPublishesWithPermission) {
  Harness h;
  auto& f = h.liveFloor();
  h.disconnected("ws-closed");
  h.runTeardowns();
  h.advance(2000);
  f.tick();
  h.tokenOk();
  h.joined("PA_2");
  // Permission on the new connection is only noted while Recovering; publishing waits until the
  // server confirms the lease. That is why the accepted recover call leads to Publishing and not
  // to Granted.
  h.permission(true);
  EXPECT_EQ(f.talkState(), TalkState::Recovering);
  f.tick();
  auto recover = h.callsTo(kRecover);
  ASSERT_EQ(recover.size(), 1u);
  // The lease is claimed for PA_2, the participant of the new connection, and not for PA_1, which
  // held it when the connection broke.
  EXPECT_EQ(recover[0]->body, "{\"sessionId\":\"s-own\",\"authToken\":\"pm-token\",\"participantSid\":\"PA_2\"}");
  f.tick();
  EXPECT_EQ(h.countOf(kRecover), 1u);  // one in flight at a time
  h.answer(kRecover, reply(200));
  EXPECT_TRUE(h.logged("talk: lease-recovered sid=PA_2"));
  EXPECT_EQ(f.talkState(), TalkState::Publishing);
  h.trackOpen();
  EXPECT_EQ(f.talkState(), TalkState::Live);
}

TEST(TalkFloorTalk, RecoverRepliesRetryRefuseOrAreStale) {
  // Brings a live floor to the point where it has rejoined as PA_2 and has exactly one recover
  // call unanswered. The returned reference belongs to the harness passed in, so that harness must
  // outlive its use.
  auto recovering = [](Harness& h) -> app::TalkFloor& {
    auto& f = h.liveFloor();
    h.disconnected("ws-closed");
    h.runTeardowns();
    h.advance(2000);
    f.tick();
    h.tokenOk();
    h.joined("PA_2");
    f.tick();
    return f;
  };
  // These statuses end the recovery at once, with the server's error code in the logged reason.
  // The 409 below is different: the lease may still come, so the floor stays in Recovering and
  // asks again.
  for (int status : {400, 401, 403}) {
    Harness h;
    auto& f = recovering(h);
    h.answer(kRecover, reply(status, "{\"ok\":false,\"error\":\"lease-gone\"}"));
    EXPECT_EQ(f.talkState(), TalkState::Idle) << status;
    EXPECT_TRUE(h.logged("talk: released sid=PA_2 reason=recovery-refused: lease-gone"));
  }
  {
    Harness h;
    auto& f = recovering(h);
    h.answer(kRecover, reply(409, "{\"ok\":false,\"error\":\"livekit-recovery-pending\"}"));
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    EXPECT_TRUE(h.logged("talk: recovery-pending livekit-recovery-pending"));
    // The retry waits 1500 ms from the pending reply: a tick at 1499 sends nothing, and one at
    // 1500 sends the second call.
    h.advance(1499);
    f.tick();
    EXPECT_EQ(h.countOf(kRecover), 1u);
    h.advance(1);
    f.tick();
    EXPECT_EQ(h.countOf(kRecover), 2u);
  }
  {
    // The connection broke again while the recover call was out: its reply belongs to the old one.
    Harness h;
    auto& f = recovering(h);
    h.disconnected("ws-closed");
    h.answer(kRecover, reply(200));
    EXPECT_EQ(f.talkState(), TalkState::Recovering);
    EXPECT_FALSE(h.logged("talk: lease-recovered"));
  }
}

TEST(TalkFloorTalk, WithoutRecoverySupportAHeldFloorIsReleasedUnlessPermitted) {
  Harness h;
  auto& f = h.make();
  f.start();
  // The false says that the server can't recover leases. It is given again with the second token
  // because each token reply carries it. The floor is given up only after the rejoin, when a tick
  // finds neither recovery support nor permission.
  h.tokenOk("wss://m:1", false);
  h.joined();
  f.requestTalk();
  h.answer(kRequest, granted());
  h.disconnected("ws-closed");
  h.runTeardowns();
  h.advance(2000);
  f.tick();
  h.tokenOk("wss://m:1", false);
  h.joined("PA_2");
  f.tick();
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  EXPECT_TRUE(h.logged("talk: released sid=PA_2 reason=server-does-not-support-recovery"));
}

TEST(TalkFloorTalk, TheRoomSnapshotTakesTheFloorAwayOnlyAfterItShowedIt) {
  Harness h;
  auto& f = h.joinedFloor();
  f.requestTalk();
  h.answer(kRequest, granted());
  // A snapshot that never listed the user does not release.
  f.onFloorState("someone", {});
  EXPECT_EQ(f.talkState(), TalkState::Granted);
  // Being listed in the second argument, with no holder named, is enough to count as shown. From
  // then on a snapshot without the user means the floor was lost. Without this rule, a snapshot
  // taken before the grant would end a talk that had just begun.
  f.onFloorState("", {"s-own"});
  f.onFloorState("someone", {});
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  EXPECT_TRUE(h.logged("talk: floor lost"));
  // The server has already taken the floor away, so telling it to release would be pointless.
  EXPECT_EQ(h.countOf(kRelease), 0u);
}

TEST(TalkFloorTalk, AQueuedUserShownHoldingWithoutPermissionClaimsTheLease) {
  Harness h;
  auto& f = h.joinedFloor();
  f.requestTalk();
  h.answer(kRequest, queued());
  f.onFloorState("s-own", {});
  EXPECT_EQ(f.talkState(), TalkState::Recovering);
  f.tick();
  EXPECT_EQ(h.countOf(kRecover), 1u);
  h.answer(kRecover, reply(200));
  // No permission has arrived in this test, so the claimed lease stops at Granted instead of going
  // on to Publishing.
  EXPECT_EQ(f.talkState(), TalkState::Granted);
}

TEST(TalkFloorTalk, PermissionRevokedOrMicrophoneLostReleases) {
  {
    Harness h;
    auto& f = h.liveFloor();
    h.permission(false);
    EXPECT_EQ(f.talkState(), TalkState::Idle);
    // A revoked permission is the server's own decision, so the talk ends locally and unpublishes
    // without a release call. The lost microphone below is known only on this side and has to be
    // reported.
    EXPECT_EQ(h.countOf(kRelease), 0u);
    EXPECT_GE(h.client().unpublishes, 1);
  }
  {
    Harness h;
    auto& f = h.liveFloor();
    h.mic().error = "microphone-lost";
    // The microphone's error is picked up by tick, not at the moment it occurs, so the release
    // follows on the next tick.
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Idle);
    auto release = h.callsTo(kRelease);
    ASSERT_EQ(release.size(), 1u);
    EXPECT_NE(release[0]->body.find("client-device-error"), std::string::npos);
    EXPECT_EQ(h.room.errors.back(), "microphone-lost");
  }
  {
    // While requesting the server knows of no floor yet: no release call.
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.mic().error = "microphone-lost";
    f.tick();
    EXPECT_EQ(f.talkState(), TalkState::Idle);
    EXPECT_EQ(h.countOf(kRelease), 0u);
  }
}

TEST(TalkFloorTalk, TheToneRequestCarriesTheToneAndFallsBackToAPlainRequest) {
  for (int status : {404, 422}) {
    Harness h;
    h.tone = "RIFF-bytes";
    auto& f = h.joinedFloor();
    f.requestTalk();
    auto tone = h.callsTo("/api/v1/room/voice/request-with-tone");
    ASSERT_EQ(tone.size(), 1u);
    EXPECT_EQ(tone[0]->body, "RIFF-bytes");
    EXPECT_EQ(tone[0]->options.contentType, "audio/wav");
    // The body is the tone itself, which leaves no room for JSON, so the session id and private
    // token travel as headers.
    EXPECT_EQ(tone[0]->options.extraHeaders, "X-Ivra-Session-Id: s-own\r\nX-Ivra-Private-Token: pm-token\r\n");
    const int id = f.requestId();
    // 404 and 422 are taken to mean that the tone can't be used, not that talking is refused. The
    // plain request follows without a new press and under the same id, so its grant still counts.
    h.answer("/api/v1/room/voice/request-with-tone", reply(status, "{\"ok\":false}"));
    auto plain = h.callsTo(kRequest);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0]->body, "{\"sessionId\":\"s-own\"}");
    EXPECT_EQ(f.requestId(), id);
    h.answer(kRequest, granted());
    EXPECT_EQ(f.talkState(), TalkState::Granted);
  }
  Harness h;
  h.tone = "RIFF-bytes";
  auto& f = h.joinedFloor();
  f.requestTalk();
  h.answer("/api/v1/room/voice/request-with-tone", queued());
  EXPECT_EQ(f.talkState(), TalkState::Queued);
  EXPECT_EQ(h.countOf(kRequest), 0u);
}

TEST(TalkFloorTalk, ActivityIsReportedOnEveryChangeAndEveryTenSecondsWhileLive) {
  Harness h;
  auto& f = h.joinedFloor();
  for (int i = 0; i < 5; ++i) f.tick();
  EXPECT_EQ(h.countOf(kActivity), 0u);  // idle: never repeated
  f.requestTalk();
  h.answer(kRequest, granted());
  h.permission(true);
  h.trackOpen();
  f.tick();
  ASSERT_EQ(h.countOf(kActivity), 1u);
  EXPECT_EQ(h.callsTo(kActivity)[0]->body, "{\"sessionId\":\"s-own\",\"active\":true}");
  h.advance(9999);
  f.tick();
  EXPECT_EQ(h.countOf(kActivity), 1u);
  h.advance(1);
  f.tick();
  EXPECT_EQ(h.countOf(kActivity), 2u);
  f.requestTalk();
  // The end of talking is reported by the release itself, with no tick in between. After that
  // inactive report the ten-second repeat stops, as the following 20 seconds show.
  EXPECT_EQ(h.countOf(kActivity), 3u);
  EXPECT_EQ(h.callsTo(kActivity)[2]->body, "{\"sessionId\":\"s-own\",\"active\":false}");
  h.advance(20000);
  f.tick();
  EXPECT_EQ(h.countOf(kActivity), 3u);
}

TEST(TalkFloorTalk, TheAutomaticTestRequestsStopsAndRepeats) {
  Harness h;
  // The first pair means talk after 5 s for 3 s; the second means two runs with a 4 s pause,
  // counted from the stop. Measured from the join, the requests fall at 5 and 12 s and the stops
  // at 8 and 15 s.
  h.autoTalk = app::parseAutoTalkSettings(true, "5,3", "2,4");
  auto& f = h.joinedFloor();
  h.advance(4999);
  f.tick();
  EXPECT_EQ(h.countOf(kRequest), 0u);
  h.advance(1);
  f.tick();
  ASSERT_EQ(h.countOf(kRequest), 1u);
  h.answer(kRequest, granted());
  h.permission(true);
  h.trackOpen();
  h.advance(2999);
  f.tick();
  EXPECT_EQ(f.talkState(), TalkState::Live);
  h.advance(1);
  f.tick();
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  // The log keeps two reasons: why the talk ended here, and what the server is told. An automatic
  // stop is sent as an ordinary button release.
  EXPECT_TRUE(h.logged("talk: released sid=PA_1 reason=auto-talk-stop request=client-button"));
  // 8 s after joining; the next request comes 4 s later, at 12 s.
  h.advance(3999);
  f.tick();
  EXPECT_EQ(h.countOf(kRequest), 1u);
  h.advance(1);
  f.tick();
  ASSERT_EQ(h.countOf(kRequest), 2u);
  h.answer(kRequest, granted());
  h.trackOpen();  // permission is still held: publishing started with the grant
  EXPECT_EQ(f.talkState(), TalkState::Live);
  h.advance(3000);
  f.tick();
  EXPECT_EQ(f.talkState(), TalkState::Idle);
  h.advance(60000);
  f.tick();
  EXPECT_EQ(h.countOf(kRequest), 2u);  // two runs, then the test ends
}

TEST(TalkFloorTalk, PublishingFailuresRebuildTheConnectionAndRecover) {
  struct Case {
    const char* what;
    const char* reason;
  };
  const Case cases[] = {
      {"publish error while live", "dtls-failed"},
      {"no publisher", "publisher-not-available"},
      {"TURN credentials expiring at the grant", "turn-credentials-near-expiry-during-grant"},
  };
  for (const Case& c : cases) {
    Harness h;
    auto& f = h.joinedFloor();
    f.requestTalk();
    h.answer(kRequest, granted());
    if (std::string(c.reason) == "publisher-not-available") h.client().publishOk = false;
    // Both faults are set after the grant and before the permission, since the permission starts
    // publishing. Set before the press, expiring credentials would reconnect first and the request
    // would never reach this path.
    if (std::string(c.reason) == "turn-credentials-near-expiry-during-grant") h.client().expiring = true;
    h.permission(true);
    if (std::string(c.reason) == "dtls-failed") {
      h.trackOpen();
      // An error on the video track must leave the talk live. The same callback for audio closes
      // the connection, and its text becomes the logged close reason.
      h.client().callbacks.onPublishError(lk::Kind::Video, "ignored");
      h.pump();
      ASSERT_EQ(f.talkState(), TalkState::Live) << c.what;
      h.client().callbacks.onPublishError(lk::Kind::Audio, c.reason);
      h.pump();
    }
    EXPECT_EQ(f.talkState(), TalkState::Recovering) << c.what;
    EXPECT_EQ(f.connectionState(), ConnectionState::RetryWait) << c.what;
    EXPECT_TRUE(h.logged(std::string("closed sid=PA_1 reason=") + c.reason)) << c.what;
  }
}

TEST(TalkFloorTalk, SpeakerMuteFlipsTheWindowFlagAndThePlayback) {
  Harness h;
  auto& f = h.joinedFloor();
  // One toggle has to reach the room's stored flag, the playback and the shown controls together,
  // or the button and the sound would disagree.
  f.toggleSpeakerMute();
  EXPECT_TRUE(h.room.muted);
  EXPECT_TRUE(h.speaker->mutedValue);
  EXPECT_TRUE(h.room.controls.speakerMuted);
  f.toggleSpeakerMute();
  EXPECT_FALSE(h.speaker->mutedValue);
}

}  // namespace
