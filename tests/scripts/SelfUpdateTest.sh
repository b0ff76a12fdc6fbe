#!/usr/bin/env bash
# Ships version 1.1 to a running version 1.0 the way README's "Serving a
# catalog" tells a person, with README's own commands: the real programs of
# this build, catalog-tool, Python's static HTTP server and a virtual
# display. Version 1.0 starts from a fresh home, checks for updates as it
# starts and downloads 1.1 in the background; then the updater window opens
# by itself and its Install button is clicked, "Install and relaunch" is
# clicked in the alert, and 1.1 must take its place and run. Then the same
# with an Applications folder the user cannot write: the installation must
# fail before 1.0 quits, and say why.
#
# Every wait polls for its outcome until the entry's own time limit
# (TARNWELL_TEST_TIME_LIMIT): nothing here sleeps a fixed time or gives up
# earlier, so a busy machine only makes it slower.
#
#   SelfUpdateTest.sh TARNWELL_APP CATALOG_TOOL SCRATCH_FOLDER BUTTON_FINDER
#
# Everything lives in a private folder under SCRATCH_FOLDER (the build tree),
# removed at the end with every process started from it. Exit 77: skipped.
set -euo pipefail

app_build=$1
tool=$2
scratch=$3
finder=$4
for needed in Xvfb python3 bsdtar setpriv; do
  command -v "$needed" >/dev/null || { echo "skipped: $needed is missing"; exit 77; }
done

work=$(mktemp -d "$scratch/self-update.XXXXXX")
chmod 755 "$work"
pids=()
finish() {
  # Every process that runs a program copied into the folder is ours.
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    [[ $exe == "$work"/* ]] && kill -9 "${proc#/proc/}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAILED: $*"
  for log in "$work"/*/app.log "$work/maker/server.log"; do
    [ -f "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
  done
  exit 1
}

# How long a wait for an outcome may last: the entry's own limit.
limit=${TARNWELL_TEST_TIME_LIMIT:-1800}

# Waits for the command in the arguments to succeed, looking again every
# fifth of a second.
wait_for() {
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# The virtual display, shared by both runs.
exec {ready}<> <(:)
Xvfb -displayfd "$ready" -ac -nolisten tcp -screen 0 1600x1000x24 >/dev/null 2>&1 &
pids+=($!)
read -r -t "$limit" -u "$ready" number || fail "Xvfb did not start"
export DISPLAY=":$number"

# The maker's side, once, in a folder of its own (README's ~/catalog): the
# key, version 1.1 and its archive, the list, the server and the signed list
# (README's steps 1 and 3 to 6). Sets $port.
make_site() {
  mkdir -p "$work/maker"
  cd "$work/maker"
  # 1. The maker's key.
  "$tool" make-identity --key maker-key.pem --certificate maker.pem --name "My Catalog"
  # 3. Version 1.1 and its archive: the version edit changes the two values only.
  mkdir -p stage site/items
  cp -RL "$app_build" stage/
  sed -i -e '/<key>CFBundleShortVersionString<\/key>/{n;s|<string>[^<]*</string>|<string>1.1</string>|}' \
         -e '/<key>CFBundleVersion<\/key>/{n;s|<string>[^<]*</string>|<string>2</string>|}' \
         stage/Tarnwell.app/Contents/Info.plist
  local changed
  changed=$(diff "$app_build/Contents/Info.plist" stage/Tarnwell.app/Contents/Info.plist |
    grep -c '^>' || true)
  [ "$changed" = 2 ] || fail "the version edit changed $changed lines, not the two values"
  "$tool" sign-app --key maker-key.pem --certificate maker.pem stage/Tarnwell.app
  bsdtar -C stage -a -cf site/items/Tarnwell-1.1.zip Tarnwell.app
  rm -rf stage
  # 4. The list, as README writes it.
  cat >list.plist <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>items</key>
  <array>
    <dict>
      <key>type</key><string>item</string>
      <key>category</key><string>updates</string>
      <key>identifier</key><string>com.quenlark.Tarnwell</string>
      <key>name</key><string>Tarnwell</string>
      <key>version</key><string>1.1</string>
      <key>date</key><date>2026-12-16T12:00:00Z</date>
      <key>installerID</key><string>com.quenlark.installer.app</string>
      <key>url</key><string>items/Tarnwell-1.1.zip</string>
    </dict>
  </array>
</dict>
</plist>
EOF
  # 6 before 5: the server picks a free port, which the list names.
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory site >server.log 2>&1 &
  pids+=($!)
  wait_for grep -q "port" server.log || fail "the server did not start"
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' server.log | head -n 1)
  # 5. The signed list.
  "$tool" sign --key maker-key.pem --certificate maker.pem --items site \
    --base-url "http://127.0.0.1:$port/" list.plist site/catalogs/com.quenlark.tarnwell.plist
  chmod -R a+rX "$work/maker"
}

# What the server has been asked for so far: catalog checks and downloads.
served() { grep -c "GET $1" "$work/maker/server.log" || true; }
checked_again() { [ "$(served /catalogs/)" -gt "$checked" ]; }
downloaded_again() { [ "$(served /items/Tarnwell-1.1.zip)" -gt "$downloaded" ]; }

# README's step 7, as written: merges the certificate setting and the server
# into 1.0's preferences, making the file when there is none.
point_at_server() {
  "$tool" certificate "$work/maker/maker.pem" >certificate.plist
  python3 - certificate.plist "http://127.0.0.1:$port" <<'EOF'
import os, plistlib, sys
config = os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config")
folder = os.path.join(config, "tarnwell", "Preferences")
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "com.quenlark.Tarnwell.plist")
settings = {}
if os.path.exists(path):
    with open(path, "rb") as f:
        settings = plistlib.load(f)
with open(sys.argv[1], "rb") as f:
    settings.update(plistlib.load(f))
settings["QNCatalogServerURL"] = sys.argv[2]
with open(path, "wb") as f:
    plistlib.dump(settings, f)
EOF
}

# This person has seen the guided tour (its window would stand over the
# updater's, and its blue logo would pass for a button): the one setting of
# the test's own, set the way step 7 sets its two.
tour_seen() {
  python3 - <<'EOF'
import os, plistlib
folder = os.path.expanduser("~/.config/tarnwell/Preferences")
os.makedirs(folder, exist_ok=True)
path = os.path.join(folder, "com.quenlark.Tarnwell.plist")
settings = {}
if os.path.exists(path):
    with open(path, "rb") as f:
        settings = plistlib.load(f)
settings["AutoOpenGuidedTour"] = False
with open(path, "wb") as f:
    plistlib.dump(settings, f)
EOF
}

# One person: a fresh home with version 1.0 in ~/Applications (step 2), the
# settings (step 7), and 1.0 started as the user with that id with its
# console on a pipe (step 8). Sets $app, $log, $old, $input, $checked and
# $downloaded.
run_case() {
  local name=$1 uid=$2
  local case_dir=$work/$name
  local home=$case_dir/home
  mkdir -p "$home/Applications" "$case_dir/tmp"
  cd "$case_dir"
  export HOME=$home TMPDIR=$case_dir/tmp
  unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

  # 2. Version 1.0 as shipped.
  cp -RL "$app_build" ~/Applications/
  "$tool" sign-app --key "$work/maker/maker-key.pem" --certificate "$work/maker/maker.pem" \
    ~/Applications/Tarnwell.app
  # 7. Step 7 meets no preferences file in the first case (a fresh start)
  # and one holding another setting in the second, which it keeps.
  [ ! -e ~/.config/tarnwell ] || fail "the home is not fresh"
  if [ "$name" = writable ]; then
    point_at_server
    tour_seen
  else
    tour_seen
    point_at_server
  fi
  chown -R "$uid:$uid" "$case_dir"
  if [ "$uid" != 0 ]; then
    # The Applications folder belongs to someone else.
    chown 0:0 "$home/Applications"
    chmod 755 "$home/Applications"
  fi

  # 8. Version 1.0 starts, in its window, checks for updates by itself and
  # downloads what it finds.
  app=~/Applications/Tarnwell.app
  log=$case_dir/app.log
  checked=$(served /catalogs/)
  downloaded=$(served /items/Tarnwell-1.1.zip)
  mkfifo "$case_dir/console"
  setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    "$app/Contents/MacOS/Tarnwell" --window --console <"$case_dir/console" >"$log" 2>&1 &
  old=$!
  disown "$old"  # ended with the others that run from the folder
  exec {input}>"$case_dir/console"
}

say() { echo "$1" >&"$input"; }

running_version() {
  local pid exe
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    [ "$exe" = "$app/Contents/MacOS/Tarnwell" ] || continue
    pid=${proc#/proc/}
    [ "$pid" = "$old" ] && continue
    sed -n '/CFBundleShortVersionString/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}' \
      "$app/Contents/Info.plist"
    return 0
  done
  return 1
}
is_new_version() { [ "$(running_version)" = 1.1 ]; }
old_ended() { ! kill -0 "$old" 2>/dev/null; }

# Where the screen shows a primary (blue) button: the page's Install, or the
# default button of an alert. "X Y" in screen points, or nothing while none
# is drawn.
find_blue_button() {
  "$finder" "$1" 1
}

# Clicks the blue button ($2 names it) once the screen shows it somewhere
# other than $3 (the last click's "X Y"), as a person would: the pointer
# moved onto it and the left button pressed. A button can still move (the
# status line above Install goes at the end of a check): it is clicked only
# where two looks in a row found it. Sets $clicked.
click_blue_button() {
  local screen=$1/screen.png what=$2 before=${3:-} found="" previous=""
  local end=$((SECONDS + limit))
  while ((SECONDS < end)); do
    rm -f "$screen"
    say "screenshot $screen"
    wait_for test -s "$screen" || continue
    found=$(find_blue_button "$screen" || true)
    if [ -n "$found" ] && [ "$found" != "$before" ] && [ "$found" = "$previous" ]; then
      break
    fi
    previous=$found
    found=""
  done
  [ -n "$found" ] || fail "the screen showed no $what button that stayed in place"
  local x y
  read -r x y <<<"$found"
  say "move $x $y"
  say "click"
  clicked=$found
}

# Step 8 as a person sees it: the check at start, the download that follows
# it, the updater window opening by itself with Install, then the alert's
# default button ($2). Install takes the archive downloaded in the
# background: the server is not asked for it again.
install_as_told() {
  wait_for checked_again || fail "1.0 did not check the catalog as it started"
  wait_for downloaded_again || fail "1.0 did not download 1.1 after the check at start"
  click_blue_button "$1" "Install"
  click_blue_button "$1" "$2" "$clicked"
  [ "$(served /items/Tarnwell-1.1.zip)" = $((downloaded + 1)) ] ||
    fail "Install downloaded 1.1 again"
}

# The private staging folder holds nothing once the install ended.
staging_empty() {
  local staging=$1/home/.cache/tarnwell/Runtime/Staging
  [ -d "$staging" ] && [ -z "$(ls -A "$staging")" ]
}

# ---- Version 1.0 updates itself to 1.1.
make_site
run_case writable 0
install_as_told "$work/writable" "Install and relaunch"
wait_for old_ended || fail "version 1.0 did not quit for the relaunch"
wait_for is_new_version || fail "version 1.1 did not start in 1.0's place"
grep -q "passed code signature check" "$log" || fail "the helper did not check its parent"
[ -z "$(ls -A "$work/writable/tmp")" ] || fail "staging left in TMPDIR: $(ls -A "$work/writable/tmp")"
wait_for staging_empty "$work/writable" || fail "the staging was left after the install"
echo "ok: 1.0 installed 1.1, which runs"
exec {input}>&-

# ---- The same with an Applications folder the user cannot write.
run_case readonly 65534
install_as_told "$work/readonly" "OK"
wait_for grep -q "cannot be written" "$log" || fail "the failure was not reported"
# What the window says is in words; the status number stays in the helper's log.
grep "^Installation failed: " "$log" | grep -q "OSStatus" &&
  fail "the failure was reported with a raw status"
kill -0 "$old" 2>/dev/null || fail "version 1.0 quit although the update could not be installed"
grep -q "<string>1.0</string>" "$app/Contents/Info.plist" || fail "the bundle changed"
wait_for staging_empty "$work/readonly" || fail "the staging was left after the failure"
echo "ok: the read-only Applications folder stopped the update before the quit, and said why"
exec {input}>&-
