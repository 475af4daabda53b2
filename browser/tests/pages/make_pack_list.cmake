# Writes the fixture pack's entry list and its stand-in video entry (1000 bytes of a fixed pattern).
# -DOUT_DIR -DPAGE -DAVATAR
set(video "")
foreach(i RANGE 0 99)
  string(APPEND video "emoji12-${i}-")
endforeach()
string(SUBSTRING "${video}${video}" 0 1000 video)
file(WRITE "${OUT_DIR}/emoji12.webm" "${video}")
file(WRITE "${OUT_DIR}/fixture_pack.list"
  "H:BROWSER_FIXTURE\t${PAGE}\nA:PROFILE_DEFAULT_AVATAR\t${AVATAR}\nA:E12\t${OUT_DIR}/emoji12.webm\n")
