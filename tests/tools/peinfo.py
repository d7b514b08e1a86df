"""A small reader of PE files: headers, imported DLLs and the resource tree.

Enough for the tests to check what a built executable is and carries, without
any package beyond Python's standard library.
"""
import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (self.pe_offset,) = struct.unpack_from("<I", data, 0x3C)
        if data[self.pe_offset:self.pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = self.pe_offset + 4
        self.machine, self.section_count, _, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, coff)
        self.optional = coff + 20
        (self.magic,) = struct.unpack_from("<H", data, self.optional)
        pe32 = self.magic == 0x10B
        (self.subsystem,) = struct.unpack_from("<H", data, self.optional + 68)
        (self.dll_characteristics,) = struct.unpack_from("<H", data, self.optional + 70)
        directories = self.optional + (96 if pe32 else 112)
        (count,) = struct.unpack_from("<I", data, directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        self.sections = []
        table = self.optional + optional_size
        for i in range(self.section_count):
            name, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), vaddr, max(vsize, rsize), raddr, rsize))

    def offset(self, rva):
        for _, vaddr, size, raddr, rsize in self.sections:
            if vaddr <= rva < vaddr + size:
                if rva - vaddr >= rsize:
                    raise ValueError("RVA in uninitialised data")
                return raddr + rva - vaddr
        raise ValueError(f"RVA {rva:#x} outside every section")

    def string_at(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def dependent_load_flags(self):
        """DependentLoadFlags of the load configuration; None when the image has
        no load configuration or one too short to hold the field."""
        return self.load_config_field(54, 78, 2)

    def load_config_field(self, offset32, offset64, size):
        """A field of the load configuration at its offset in the 32-bit or the
        64-bit record; None when the image has no load configuration or one too
        short to hold the field."""
        rva, length_in_directory = self.directories[10] if len(self.directories) > 10 else (0, 0)
        if rva == 0:
            return None
        at = self.offset(rva)
        (length,) = struct.unpack_from("<I", self.data, at)
        field = offset32 if self.magic == 0x10B else offset64
        if min(length, length_in_directory) < field + size:
            return None
        return struct.unpack_from({2: "<H", 4: "<I", 8: "<Q"}[size], self.data, at + field)[0]

    def safe_seh_handlers(self):
        """(table address, count) of a 32-bit image's SafeSEH table, from its
        load configuration; None for a 64-bit image, or when the record does not
        reach that far."""
        if self.magic != 0x10B:
            return None
        table, count = self.load_config_field(64, None, 4), self.load_config_field(68, None, 4)
        return None if table is None or count is None else (table, count)

    def relocations_stripped(self):
        """Whether the header says that the image cannot be placed at another
        address (IMAGE_FILE_RELOCS_STRIPPED)."""
        return bool(self.characteristics & 0x1)

    def relocation_size(self):
        """Bytes of base relocations that the image carries (0 when its code
        has no absolute address to fix, or they were stripped)."""
        return self.directories[5][1] if len(self.directories) > 5 else 0

    def imported_dlls(self):
        """Names of the statically imported DLLs, as the import table spells them."""
        rva, size = self.directories[1] if len(self.directories) > 1 else (0, 0)
        names = []
        if rva == 0:
            return names
        at = self.offset(rva)
        while True:
            lookup, _, _, name_rva, thunk = struct.unpack_from("<IIIII", self.data, at)
            if lookup == 0 and name_rva == 0 and thunk == 0:
                return names
            names.append(self.string_at(name_rva))
            at += 20

    def resources(self):
        """{(type, name, language): bytes}; type and name are ints or upper-case strings."""
        rva, _ = self.directories[2] if len(self.directories) > 2 else (0, 0)
        found = {}
        if rva == 0:
            return found
        base = self.offset(rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    (length,) = struct.unpack_from("<H", self.data, at)
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                else:
                    key = name
                yield key, target

        for kind, to_names in entries(base):
            for name, to_languages in entries(base + (to_names & 0x7FFFFFFF)):
                for language, to_data in entries(base + (to_languages & 0x7FFFFFFF)):
                    data_rva, size, _, _ = struct.unpack_from("<IIII", self.data, base + to_data)
                    start = self.offset(data_rva) if size else 0
                    found[(kind, name, language)] = self.data[start:start + size]
        return found


def read(path):
    with open(path, "rb") as f:
        return PeFile(f.read())


def version_info(data):
    """A version resource read: ({key: text} of every string table merged,
    (file version), (product version)) with the versions as four numbers."""
    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = at + length
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        size = value_length * 2 if kind == 1 else value_length
        value = data[value_at:min(value_at + size, end)]
        children = []
        child = (value_at + size + 3) & ~3
        while child < end:
            children.append(block(child))
            child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
        return key, kind, value, children

    key, _, fixed, children = block(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        raise ValueError("no version record")
    ms, ls, pms, pls = struct.unpack_from("<IIII", fixed, 8)
    strings = {}
    for child_key, _, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, _, entries in tables:
                for name, _, value, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return (strings, (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF),
            (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF))
