# Sourced by the test scripts: how the sanitizer builds are configured. They keep only line tables
# for their reports (file and line in every stack): full debug information would triple their
# size on disk and add to their build time for nothing a report prints.
sanitizer_build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

# done_with_build <folder>: on CI a sanitizer build is removed once it has passed, so that the
# run's builds never sit on the disk all at once.
done_with_build() {
    if [ "${CI:-}" = "true" ]; then rm -rf "$1"; fi
}
