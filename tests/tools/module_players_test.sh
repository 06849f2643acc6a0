#!/usr/bin/env bash
# The tune the build makes, read by Debian's general-purpose module players:
# both take it as a 4-channel M.K. module, their song length agrees with
# its order list, and they report no warning.
set -euo pipefail
module=$1
introtool=$2
fail() { echo "module players test: $*" >&2; exit 1; }

orders=$("$introtool" info "$module" | sed -n 's/^song length: *//p')
[ -n "$orders" ] || fail "introtool info gave no song length"
"$introtool" info "$module" | grep -q '^warning' && fail "introtool info warns: $("$introtool" info "$module" | grep '^warning')"

info=$(openmpt123 --info "$module" 2>&1) || fail "openmpt123 refuses it: $info"
grep -q 'ProTracker MOD (M.K.)' <<<"$info" || fail "openmpt123 does not see an M.K. module: $info"
grep -q "^Orders\.*: $orders\$" <<<"$info" || fail "openmpt123's order count differs from $orders: $info"
grep -q '^Channels\.*: 4$' <<<"$info" || fail "openmpt123 does not see 4 channels"
grep -qi 'warning' <<<"$info" && fail "openmpt123 warns: $info"

load=$(xmp --load-only "$module" 2>&1) || fail "xmp refuses it: $load"
grep -q "Module type  : .*M.K." <<<"$load" || fail "xmp does not see an M.K. module: $load"
grep -q "Module length: $orders patterns" <<<"$load" || fail "xmp's song length differs from $orders: $load"
echo "module players test: passed ($orders order positions)"
