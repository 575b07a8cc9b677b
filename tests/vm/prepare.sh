#!/usr/bin/env bash
# Prepares the virtual machine test in build/vm-test: the station built for the guest (a static
# nalor-cli) and the nbdkit plugin, the Debian kernel and its modules, and the initramfs.
# Everything comes from Debian's packages. Prints the kernel and initramfs paths; exits with 3
# when the kernel package cannot be had.
# Usage: tests/vm/prepare.sh DRIVES UNPLUG_PORT UNPLUG_ID UNPLUG_USB
set -euo pipefail
cd "$(dirname "$0")/../.."
drives=$1 unplug_port=$2 unplug_id=$3 unplug_usb=$4
work=build/vm-test
mkdir -p "$work"

bash scripts/build.sh vm -DCMAKE_BUILD_TYPE=Release -DNALOR_WERROR=ON -DNALOR_STATIC_CLI=ON \
    -DNALOR_BUILD_NBD_PLUGIN=ON -DNALOR_BUILD_TESTS=OFF -DNALOR_BUILD_BENCH=OFF >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }

# The kernel Debian's linux-image-amd64 points at; downloaded once, not installed. A machine
# whose package lists are missing or out of date gets them refreshed once (as root).
kernel_package() {
    { apt-cache depends linux-image-amd64 2>/dev/null || true; } | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n1
}
# fetch_kernel: the package unpacked into $kernel_dir (if not there already); fails when it cannot be had.
fetch_kernel() {
    kernel_pkg=$(kernel_package)
    [ -n "$kernel_pkg" ] || { echo "prepare: apt-cache knows no linux-image-amd64" >&2; return 1; }
    kernel_dir=$work/kernel/$kernel_pkg
    [ -d "$kernel_dir/boot" ] && return 0
    rm -rf "$work/kernel" && mkdir -p "$work/kernel/download" "$kernel_dir"
    (cd "$work/kernel/download" && apt-get download "$kernel_pkg" >/dev/null 2>&1) ||
        { echo "prepare: apt-get download $kernel_pkg failed" >&2; return 1; }
    dpkg-deb -x "$work"/kernel/download/*.deb "$kernel_dir" || exit 1
    rm -rf "$work/kernel/download"
}
if ! fetch_kernel; then
    [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 || exit 3
    echo "prepare: package lists refreshed, trying again" >&2
    fetch_kernel || exit 3
fi
vmlinuz=$(ls "$kernel_dir"/boot/vmlinuz-*)
moddir=$(ls -d "$kernel_dir"/lib/modules/*/kernel)

# The initramfs: busybox, the station, the drivers and the init script.
root=$work/initramfs
rm -rf "$root" && mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,lib/modules}
cp /bin/busybox "$root/bin/busybox"
cp build/vm/nalor-cli "$root/bin/nalor-cli"
cp tests/vm/guest-init.sh "$root/init"
# The marker the init script looks for before it does anything: only this initramfs has it.
echo "nalor virtual machine test initramfs" >"$root/etc/nalor-vm-guest"
cp -r examples "$root/station"
# The drives carry both ROMs: the configuration names the code file that serves both.
sed -i 's/^LLF_FILENAME=.*\r$/LLF_FILENAME=QZ7150_LLF_AB.bin\r/' "$root/station/ConfigFile/QZ7150_Normal.cfg"
grep -q '^LLF_FILENAME=QZ7150_LLF_AB.bin' "$root/station/ConfigFile/QZ7150_Normal.cfg" ||
    { echo "prepare: the sample configuration names no LLF_FILENAME" >&2; exit 1; }
printf 'DRIVES=%s\nUNPLUG_PORT=%s\nUNPLUG_ID=%s\nUNPLUG_USB=%s\n' "$drives" "$unplug_port" "$unplug_id" "$unplug_usb" \
    >"$root/etc/vmtest.conf"

# The modules the drives need and what they depend on, each after its dependencies.
declare -A module_path=() loaded=()
while IFS= read -r -d '' ko; do
    name=$(basename "$ko" .ko)
    module_path[${name//-/_}]=$ko
done < <(find "$moddir" -name '*.ko' -print0)
order=()
add_module() {
    local name=${1//-/_} dep
    [ -n "${loaded[$name]:-}" ] && return
    [ -n "${module_path[$name]:-}" ] || { echo "prepare: no module $1 in $moddir" >&2; exit 1; }
    for dep in $(grep -aoE 'depends=[a-z0-9_,-]*' "${module_path[$name]}" | head -n1 | cut -d= -f2 | tr , ' '); do
        add_module "$dep"
    done
    loaded[$name]=1
    cp "${module_path[$name]}" "$root/lib/modules/"
    order+=("$(basename "${module_path[$name]}")")
}
for m in usbcore xhci_hcd xhci_pci scsi_mod sg usb_storage; do add_module "$m"; done
printf '%s\n' "${order[@]}" >"$root/etc/modules.order"

(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"
echo "$vmlinuz"
echo "$work/initramfs.cpio.gz"
