# The environment the application runs in; sourced by the launch and
# benchmark scripts.
#
# Large answers (a photo as base64, a long listing) are written into fresh
# memory, and faulting that in 4 KiB pages costs more than producing it on
# these machines: let malloc back its large blocks with transparent huge
# pages. The setting is kept in scripts/malloc-tunable, which the build also
# writes into the desktop entry.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}$(<"$(dirname "${BASH_SOURCE[0]}")/malloc-tunable")"
