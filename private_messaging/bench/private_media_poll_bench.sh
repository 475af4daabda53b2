#!/usr/bin/env bash
# The stand-in's state long-poll delivering a group message: two members hold a poll, a third
# sends a plain group text; prints the median and worst time from the store taking the message
# to both held polls answered (target 100 ms). Arguments are ignored (the bench runner passes some).
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
exec node "$ROOT/devserver/tools/bench-private-media-poll.js"
