#!/usr/bin/env python3
"""peresources.py - checks a Windows launcher's file: PE32 or PE32+, GUI subsystem, imports only
from system DLLs, the RCDATA resource "RESNAME" equal to the payload zip, and the manifest.

  peresources.py LAUNCHER.exe PAYLOAD.zip [pe32|pe32+] [NAME=VALUE ...] [icon=FILE.ico]
NAME=VALUE: a string of the version information that must hold VALUE (CompanyName=Example ...);
icon=FILE.ico: the program's icon must hold that file's images.
Prints what it found; exits 1 with the reason when a check fails.
"""
import struct
import sys

RT_ICON = 3
RT_RCDATA = 10
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "msvcrt.dll", "comctl32.dll"}


def fail(reason):
    print(f"FAIL: {reason}")
    sys.exit(1)


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            fail("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.import_rva = struct.unpack_from("<I", data, directories + 8)[0]
        self.resource_rva = struct.unpack_from("<I", data, directories + 16)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((rva, max(vsize, raw_size), raw_ptr))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        fail(f"address {rva:#x} is in no section")

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imports(self):
        names = []
        at = self.offset(self.import_rva)
        while True:
            lookup, _, _, name_rva, thunk = struct.unpack_from("<IIIII", self.data, at)
            if name_rva == 0:
                return names
            names.append(self.cstring(name_rva).lower())
            at += 20

    def resource_entries(self, directory):
        """(id or name, is_directory, offset) of the entries of one resource directory."""
        base = self.offset(self.resource_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
        entries = []
        for i in range(named + ids):
            key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            if key & 0x80000000:
                at = base + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            entries.append((key, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return entries

    def names(self, type_id):
        """The names (or ids) of the resources of one type."""
        for key, _, types in self.resource_entries(0):
            if key == type_id:
                return [name for name, _, _ in self.resource_entries(types)]
        return []

    def resource(self, type_id, name):
        """Bytes of the first language of resource (type_id, name), or None."""
        base = self.offset(self.resource_rva)
        for key, _, types in self.resource_entries(0):
            if key != type_id:
                continue
            for entry_name, _, languages in self.resource_entries(types):
                if entry_name != name:
                    continue
                _, _, leaf = self.resource_entries(languages)[0]
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                at = self.offset(rva)
                return self.data[at:at + size]
        return None


def version_string(version, name):
    """The value of one string of a VS_VERSIONINFO block, or None."""
    key = (name + "\0").encode("utf-16-le")
    at = version.find(key)
    if at < 0:
        return None
    at += len(key)
    at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
    end = at
    while version[end:end + 2] != b"\0\0":
        end += 2
    return version[at:end].decode("utf-16-le")


def main(argv):
    launcher, payload = argv[1], argv[2]
    expected = argv[3] if len(argv) > 3 and "=" not in argv[3] else None
    wanted = dict(arg.split("=", 1) for arg in argv[3:] if "=" in arg)
    pe = Pe(open(launcher, "rb").read())
    kind = {0x10B: "pe32", 0x20B: "pe32+"}.get(pe.magic, "unknown")
    if expected and kind != expected:
        fail(f"{kind} file, expected {expected}")
    if pe.subsystem != 2:
        fail(f"subsystem {pe.subsystem}, expected 2 (Windows GUI)")
    foreign = [name for name in pe.imports() if name not in SYSTEM_DLLS]
    if foreign:
        fail(f"imports from DLLs that are not system DLLs: {', '.join(foreign)}")
    data = pe.resource(RT_RCDATA, "RESNAME")
    if data is None:
        fail("no RCDATA resource RESNAME")
    if data != open(payload, "rb").read():
        fail("RESNAME differs from the payload zip")
    manifest = pe.resource(RT_MANIFEST, 1)
    if manifest is None:
        fail("no manifest (RT_MANIFEST 1)")
    for needle in (b'level="requireAdministrator"', b"<dpiAware", b">PerMonitorV2, PerMonitor</dpiAwareness>",
                   b"<longPathAware", b">true</longPathAware>", b'name="Microsoft.Windows.Common-Controls"',
                   b'version="6.0.0.0"'):
        if needle not in manifest:
            fail(f"manifest lacks {needle.decode()}")
    version = pe.resource(RT_VERSION, 1)
    if version is None:
        fail("no version information (RT_VERSION 1)")
    found = []
    icon = wanted.pop("icon", None)
    for name, value in wanted.items():
        if version_string(version, name) != value:
            fail(f"version information: {name} is {version_string(version, name)!r}, expected {value!r}")
        found.append(f"{name}={value}")
    if icon is not None:
        ico = open(icon, "rb").read()
        count = struct.unpack_from("<H", ico, 4)[0]
        images = [ico[offset:offset + size] for size, offset in
                  (struct.unpack_from("<II", ico, 6 + 16 * i + 8) for i in range(count))]
        if not pe.names(RT_GROUP_ICON):
            fail("no icon group (RT_GROUP_ICON)")
        held = [pe.resource(RT_ICON, name) for name in pe.names(RT_ICON)]
        if sorted(held) != sorted(images):
            fail(f"the icon holds {len(held)} images, not the {count} of {icon}")
        found.append(f"icon of {count} images")
    print(f"ok: {launcher}: {kind}, Windows GUI, imports {', '.join(sorted(set(pe.imports())))}; "
          f"RESNAME = payload ({len(data)} bytes); manifest asks for administrator, PerMonitorV2 DPI awareness, "
          f"long paths, common controls 6; version information {', '.join(found) or 'present'}")


if __name__ == "__main__":
    main(sys.argv)
