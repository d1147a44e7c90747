# The environment the application runs in; sourced by the launch and
# benchmark scripts. The build compiles the setting below into the
# application (which adds it itself when started without it) and into its
# desktop entry: this is the one place its value is written.
#
# Large answers (a photo as base64, a long listing) are written into fresh
# memory, and faulting that in 4 KiB pages costs more than producing it on
# these machines: let malloc back its large blocks with transparent huge pages.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
