#!/usr/bin/env bash
# Checks built Windows binaries with objdump: each imports only DLLs that every Windows has
# (no C++ runtime, winpthread or codec DLLs), and a VST3 module exports the VST3 entry points.
#
#   check-binaries.sh [--vst3 MODULE] [BINARY]...
set -euo pipefail

objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"

# Windows' own DLLs (compared in lower case).
system_dlls="advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll
    dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll
    ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll setupapi.dll shell32.dll shlwapi.dll
    user32.dll uxtheme.dll version.dll winhttp.dll wininet.dll winmm.dll winspool.drv
    ws2_32.dll wsock32.dll"
system_dlls=" $(echo $system_dlls) "

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

check_imports() {
    local binary="$1" dll count=0 before=$failures
    [ -f "$binary" ] || { fail "$binary does not exist"; return; }
    while read -r dll; do
        count=$((count + 1))
        case "$system_dlls" in
            *" ${dll,,} "*) ;;
            *) fail "$(basename "$binary") imports $dll, which Windows does not have" ;;
        esac
    done < <("$objdump" -p "$binary" | awk '/DLL Name:/ { print $3 }' | sort -u)
    [ "$count" -gt 0 ] || fail "$(basename "$binary") shows no imports (not a Windows binary?)"
    [ "$failures" -ne "$before" ] || echo "$(basename "$binary") imports only Windows' own DLLs: $count of them"
}

check_exports() {
    local module="$1" symbol exports before=$failures
    exports="$("$objdump" -p "$module" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next } table && NF == 0 { table = 0 } table { print $NF }')"
    for symbol in GetPluginFactory InitDll ExitDll; do
        grep -qx "$symbol" <<< "$exports" || fail "$(basename "$module") does not export $symbol"
    done
    [ "$failures" -ne "$before" ] || echo "$(basename "$module") exports the VST3 entry points GetPluginFactory, InitDll, ExitDll"
}

while [ $# -gt 0 ]; do
    if [ "$1" = "--vst3" ]; then
        shift
        check_imports "$1"
        check_exports "$1"
    else
        check_imports "$1"
    fi
    shift
done

[ "$failures" -eq 0 ] || exit 1
