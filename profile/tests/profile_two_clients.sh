#!/usr/bin/env bash
# Two programs under Wine in members-club of the stand-in (run inside devserver/tools/with-devserver.sh
# --wine): A (root) uploads a photo through the album upload dialog and its card is edited; B (Royal)
# opens A's profile, sees the new name and the photo, and comments on it; A then opens its own album
# and sees B's comment. Usage: profile_two_clients.sh PROGRAM
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" profile-two
program=$1
# The programs run in the work folder: the album dialog's test lines go to tmp/album_test.out there.
cd "$work"

# The photo A uploads: a picture of the stand-in's portraits.
(cd "$ROOT/devserver" && node -e 'import("./src/api/uploads.js").then((m) => require("fs").writeFileSync(process.argv[1], m.portrait("album-photo")))' "$work/photo.png")
check "the test photo is made" test -s "$work/photo.png"

club_client root "$work/a.log" IVRA_ALBUM_TEST_FILE="$(winpath "$work/photo.png")" IVRA_ALBUM_TEST_UPLOAD=1 \
  IVRA_PROFILE_VIEW=root IVRA_PROFILE_VIEW_DELAY_MS=32000 IVRA_PROFILE_OPEN_PHOTO=1 -- --name-pass root-pass
check "A uploads a photo through the album dialog" wait_for "$work/a.log" 'album-upload ok' 60
check "the album dialog's test line is in the work folder" grep -q '^upload-ok {"ok":true' "$work/tmp/album_test.out"

# A's card is edited with A's own session (its id and private token from the stand-in's request log).
node -e '
  const [server] = process.argv.slice(1);
  (async () => {
    const log = await (await fetch(server + "/__control/requests")).json();
    const poll = log.requests.find((r) => (r.path || r.url).startsWith("/api/v1/room/state") && /sessionId=/.test(r.url));
    const sessionId = new URL(poll.url, server).searchParams.get("sessionId");
    const token = poll.headers.find(([k]) => k.toLowerCase() === "x-ivra-private-token")[1];
    const r = await fetch(server + "/api/v1/room/profile", {
      method: "POST", headers: { "content-type": "application/json", "x-ivra-private-token": token },
      body: JSON.stringify({ sessionId, profile: { realName: "Root Edited", work: "Moderator", social: [] } }) });
    process.exit((await r.json()).ok ? 0 : 1);
  })().catch(() => process.exit(1));' "$server"
check "A's card is saved" test $? -eq 0

club_client Royal "$work/b.log" IVRA_PROFILE_VIEW=root IVRA_PROFILE_COMMENT="Great photo" -- --name-pass royal-pass
check "B opens A's profile and sees the change and the photo" wait_for "$work/b.log" 'profile-viewer root realName=Root Edited album=1' 60
check "B comments on A's photo" wait_for "$work/b.log" 'profile-comments [0-9a-f]+ Great photo' 30
check "A sees B's comment on its photo" wait_for "$work/a.log" 'profile-comments [0-9a-f]+ Great photo' 60

if [ "$failed" -gt 0 ]; then
  for l in a b; do echo "--- $l.log"; grep -E 'profile-|album-|users|end' "$work/$l.log" | tail -8; done
fi
# The album dialog's result lines stay among the build tree's artefacts.
if [ -n "${IVRA_ARTIFACT_DIR:-}" ]; then mkdir -p "$IVRA_ARTIFACT_DIR" && cp -f "$work/tmp/album_test.out" "$IVRA_ARTIFACT_DIR/" 2>/dev/null; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
