#!/usr/bin/env python3
"""Writes the generated part of the GL binding (media/gl/generated/) from the Khronos registry.

What is taken from gl.xml:
- Commands: every <command> that a <feature> of api gl, gles1, gles2 or glsc2 requires, or an
  <extension> whose `supported` list names one of gl, glcore, gles1, gles2, glsc2. Each gets a
  slot (its name in the name list, its entry in the address table) in ascending ASCII order of
  the name. Commands with a function-pointer parameter or result get a slot but no operation
  and no forwarder.
- Enumerants: every <enums>/<enum> of the registry, with its value, whether or not a selected
  feature or extension names it (the registry lists some only in its enum blocks). Where the
  registry gives one name two values for different APIs, the desktop one (api="gl") is kept.

Every file starts with a line naming this script and the SHA-256 of the gl.xml read, and holds
nothing that changes between runs: regenerating from the same registry gives the same bytes.

Usage: tools/gen_gl.py [--registry gl.xml] [--out media/gl/generated] [--quiet]
"""

import argparse
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

DEFAULT_REGISTRY = "/usr/share/khronos-api/gl.xml"
FEATURE_APIS = {"gl", "gles1", "gles2", "glsc2"}
EXTENSION_APIS = {"gl", "glcore", "gles1", "gles2", "glsc2"}
# Types that make a command unexposable as a plain forwarder: callbacks and returned procedures.
FUNCTION_POINTER_TYPES = {"GLDEBUGPROC", "GLDEBUGPROCARB", "GLDEBUGPROCKHR", "GLDEBUGPROCAMD",
                          "GLVULKANPROCNV"}
# Identifiers the generated bodies use unqualified; a parameter of that name would hide them.
BODY_NAMES = {"hook", "call", "Missing", "Fn", "Hook"}
CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq""".split())

# The generated translation units: the forwarders and the back-end's operations are each split
# into this many parts so that a parallel build compiles them side by side.
FORWARDER_PARTS = 2
BACKEND_PARTS = 2

GENERATOR = "tools/gen_gl.py"


class Command:
    def __init__(self, name, result, params):
        self.name = name
        self.result = result  # C++ type text, "void" for none
        self.params = params  # [(type text, name)]
        self.slot = -1
        self.exposed = True

    def decl_params(self):
        return ", ".join(f"{t} {n}" for t, n in self.params)

    def member_decl(self):
        """The declaration inside a class body, with qualified types: GCC looks a plain type
        name up in the class being defined first, member by member, which for thousands of
        members costs more than the rest of the header."""
        params = ", ".join(f"{qualify(t)} {n}" for t, n in self.params)
        return f"{qualify(self.result)} {self.name}({params})"

    def type_params(self):
        return ", ".join(t for t, _ in self.params)

    def args(self):
        return ", ".join(n for _, n in self.params)


class Enumerant:
    def __init__(self, name, ctype, value):
        self.name = name
        self.ctype = ctype
        self.value = value


class Registry:
    def __init__(self, digest, commands, enumerants, unrequired_commands):
        self.digest = digest
        self.commands = commands  # every slot, ascending by name
        self.enumerants = enumerants  # ascending by name
        self.unrequired_commands = unrequired_commands

    def exposed(self):
        return [c for c in self.commands if c.exposed]


def qualify(ctype):
    return re.sub(r"\b(GL\w+)", r"::MekGL::\1", ctype)


def normalize_type(text):
    """'const GLchar *const*' -> 'const GLchar* const*'."""
    out = ""
    for tok in re.findall(r"\w+|\*", text):
        if tok == "*":
            out += "*"
        else:
            out += (" " if out else "") + tok
    return out


def split_decl(elem):
    """The type text before <name> and the name of a <proto> or <param>."""
    name = elem.find("name")
    text = elem.text or ""
    for child in elem:
        if child is name:
            break
        text += (child.text or "") + (child.tail or "")
    if (name.tail or "").strip():
        raise SystemExit(f"gen_gl: unexpected text after {name.text}: {name.tail!r}")
    return normalize_type(text), name.text, [t.text for t in elem.iter("ptype")]


def selected_requires(root):
    """The <require> blocks of the features and extensions this binding covers."""
    for feature in root.findall("feature"):
        if feature.get("api") in FEATURE_APIS:
            yield from feature.findall("require")
    for ext in root.find("extensions"):
        if set(ext.get("supported", "").split("|")) & EXTENSION_APIS:
            yield from ext.findall("require")


def enum_type(block, enum):
    value = int(enum.get("value"), 0)
    kind = enum.get("type")
    if kind == "ull":
        return "GLuint64"
    if kind == "u":
        return "GLuint"
    if value < 0:
        return "GLint"
    if value > 0xFFFFFFFF:
        raise SystemExit(f"gen_gl: {enum.get('name')} does not fit 32 bits and has no type")
    return "GLbitfield" if block.get("type") == "bitmask" else "GLenum"


def parse(path):
    with open(path, "rb") as f:
        data = f.read()
    digest = hashlib.sha256(data).hexdigest()
    root = ET.fromstring(data)

    required_cmds = set()
    for req in selected_requires(root):
        required_cmds.update(c.get("name") for c in req.findall("command"))

    commands, unrequired = {}, []
    for cmd in root.find("commands").findall("command"):
        result, name, rtypes = split_decl(cmd.find("proto"))
        if name not in required_cmds:
            unrequired.append(name)
            continue
        if name in commands:
            raise SystemExit(f"gen_gl: command {name} defined twice")
        params, ptypes = [], list(rtypes)
        for p in cmd.findall("param"):
            ptype, pname, types = split_decl(p)
            ptypes += types
            if pname in CPP_KEYWORDS:
                pname += "_"
            if pname in BODY_NAMES:
                raise SystemExit(f"gen_gl: parameter {pname} of {name} hides a name the bodies use")
            params.append((ptype, pname))
        c = Command(name, result, params)
        c.exposed = not (set(ptypes) & FUNCTION_POINTER_TYPES)
        commands[name] = c
    ordered = [commands[n] for n in sorted(commands)]
    for i, c in enumerate(ordered):
        c.slot = i

    candidates = {}
    for block in root.findall("enums"):
        for e in block.findall("enum"):
            candidates.setdefault(e.get("name"), []).append((block, e))
    enumerants = []
    for name in sorted(candidates):
        defs = candidates[name]
        if len(defs) > 1:
            defs = [d for d in defs if d[1].get("api") == "gl"]
            if len(defs) != 1:
                raise SystemExit(f"gen_gl: enumerant {name} has no single desktop value")
        block, e = defs[0]
        enumerants.append(Enumerant(name, enum_type(block, e), e.get("value")))
    return Registry(digest, ordered, enumerants, unrequired)


# ---- output ----


def header(reg, comment="//"):
    return (f"{comment} Generated by {GENERATOR} from gl.xml (sha256 {reg.digest}).\n"
            f"{comment} Do not edit: change the generator and run it again.\n")


def parts(items, n):
    """Splits items into n contiguous runs of nearly equal length."""
    size, rest = divmod(len(items), n)
    out, start = [], 0
    for k in range(n):
        end = start + size + (1 if k < rest else 0)
        out.append(items[start:end])
        start = end
    return out


def gen_enums(reg):
    lines = [header(reg),
             "// Fragment of media/MekGL.h, inside namespace MekGL: the enumerants, by name.\n"]
    for e in reg.enumerants:
        lines.append(f"inline constexpr {e.ctype} {e.name} = {e.value};\n")
    return "".join(lines)


def gen_hook(reg):
    lines = [header(reg),
             "// Fragment of media/MekGLHook.h, inside MekGL::Hook: one operation per command.\n"]
    for c in reg.exposed():
        lines.append(f"virtual {c.member_decl()} = 0;\n")
    return "".join(lines)


def gen_forwarder_decls(reg):
    lines = [header(reg),
             "// Fragment of media/MekGL.h, inside namespace MekGL: the forwarders.\n"]
    for c in reg.exposed():
        lines.append(f"{c.result} {c.name}({c.decl_params()});\n")
    return "".join(lines)


def gen_forwarders(reg, cmds):
    lines = [header(reg),
             "// The forwarders: each hands its arguments to the installed hook.\n",
             '#include "MekGLHook.h"\n\nnamespace MekGL {\n\n']
    for c in cmds:
        ret = "" if c.result == "void" else "return "
        lines.append(f"{c.result} {c.name}({c.decl_params()}) {{ {ret}hook->{c.name}({c.args()}); }}\n")
    lines.append("\n}  // namespace MekGL\n")
    return "".join(lines)


def gen_backend_hook(reg):
    lines = [header(reg),
             "// Fragment of media/gl/MekGLLin32Table.h, inside MekGLLin32::Hook.\n"]
    for c in reg.exposed():
        lines.append(f"{c.member_decl()} override;\n")
    return "".join(lines)


def gen_backend_ops(reg, run, index):
    lines = [header(reg),
             "// The back-end's operations: each calls through its slot of the call table. A slot\n"
             "// without an entry point holds its command's stand-in, which reports the command\n"
             "// once and returns zero.\n",
             '#include "MekGLLin32Table.h"\n\nnamespace MekGLLin32 {\n\nnamespace {\n\n']
    for c in run:
        if not c.exposed:
            continue
        ret = "" if c.result == "void" else " return {};"
        lines.append(f"{c.result} Stub_{c.name}({c.type_params()}) {{ Missing({c.slot});{ret} }}\n")
    lines.append("\n}  // namespace\n\n")
    for c in run:
        if not c.exposed:
            continue
        ret = "" if c.result == "void" else "return "
        fn = f"{c.result} (*)({c.type_params()})"
        lines.append(f"{c.result} Hook::{c.name}({c.decl_params()}) {{ "
                     f"{ret}reinterpret_cast<{fn}>(call[{c.slot}])({c.args()}); }}\n")
    first = run[0].slot
    lines.append(f"\n// The stand-ins of slots {first} to {run[-1].slot}; none where a slot has no "
                 "operation.\n")
    lines.append(f"extern const Fn stubs{index}[] = {{\n")
    for c in run:
        if c.exposed:
            lines.append(f"    reinterpret_cast<Fn>(&Stub_{c.name}),\n")
        else:
            lines.append("    nullptr,\n")
    lines.append("};\n\n}  // namespace MekGLLin32\n")
    return "".join(lines)


def gen_slots_inc(reg):
    return (header(reg) +
            "// Fragment of media/gl/MekGLLin32Table.h, inside namespace MekGLLin32.\n"
            f"constexpr int slotCount = {len(reg.commands)};\n"
            f"constexpr int stubRunCount = {BACKEND_PARTS};\n")


def gen_slots(reg, runs):
    lines = [header(reg),
             "// The slot tables: the command names in slot order, the loader's addresses, the call\n"
             "// table and the runs of stand-ins.\n",
             '#include "MekGLLin32Table.h"\n\nnamespace MekGLLin32 {\n\n']
    # One text and offsets into it: unlike a table of pointers, it needs no relocation at load.
    lines.append("const char nameText[] =\n")
    offsets, at = [], 0
    for c in reg.commands:
        lines.append(f'    "{c.name}\\0"\n')
        offsets.append(at)
        at += len(c.name) + 1
    lines.append("    ;\n\nconst std::uint32_t nameAt[slotCount] = {\n")
    for k in range(0, len(offsets), 10):
        lines.append("    " + " ".join(f"{o}," for o in offsets[k:k + 10]) + "\n")
    lines.append("};\n\nvoid* found[slotCount];\nFn call[slotCount];\n\n")
    for k in range(len(runs)):
        lines.append(f"extern const Fn stubs{k + 1}[];\n")
    lines.append("\nconst StubRun stubRuns[stubRunCount] = {\n")
    for k, run in enumerate(runs):
        lines.append(f"    {{{run[0].slot}, {len(run)}, stubs{k + 1}}},\n")
    lines.append("};\n\n}  // namespace MekGLLin32\n")
    return "".join(lines)


def gen_sources(reg):
    front = [f"MekGLForwarders{k + 1}.cpp" for k in range(FORWARDER_PARTS)]
    back = [f"MekGLLin32Ops{k + 1}.cpp" for k in range(BACKEND_PARTS)] + ["MekGLLin32Slots.cpp"]
    lines = [header(reg, "#")]
    for what, var, names in (("front's forwarders", "MEKGL_FRONT_SOURCES", front),
                             ("back-end's operations and slots", "MEKGL_BACKEND_SOURCES", back)):
        lines.append(f"# The generated translation units: the {what}.\nset({var}\n")
        for n in names:
            lines.append(f"  ${{CMAKE_CURRENT_LIST_DIR}}/{n}\n")
        lines.append(")\n")
    return "".join(lines)


def generate(reg):
    """The generated files: {file name: text}."""
    files = {
        "MekGLEnums.inc": gen_enums(reg),
        "MekGLHook.inc": gen_hook(reg),
        "MekGLForwarders.inc": gen_forwarder_decls(reg),
        "MekGLLin32Hook.inc": gen_backend_hook(reg),
        "MekGLLin32Slots.inc": gen_slots_inc(reg),
        "sources.cmake": gen_sources(reg),
        # Formatting would change the bytes that the regeneration test compares.
        ".clang-format": header(reg, "#") + "DisableFormat: true\nSortIncludes: Never\n",
    }
    for k, run in enumerate(parts(reg.exposed(), FORWARDER_PARTS)):
        files[f"MekGLForwarders{k + 1}.cpp"] = gen_forwarders(reg, run)
    runs = parts(reg.commands, BACKEND_PARTS)
    for k, run in enumerate(runs):
        files[f"MekGLLin32Ops{k + 1}.cpp"] = gen_backend_ops(reg, run, k + 1)
    files["MekGLLin32Slots.cpp"] = gen_slots(reg, runs)
    return files


def is_generated(path):
    try:
        with open(path, encoding="utf-8") as f:
            first = f.readline()
    except (OSError, UnicodeDecodeError):
        return False
    return f"Generated by {GENERATOR} " in first


def write(out_dir, files):
    os.makedirs(out_dir, exist_ok=True)
    # Files a former run wrote and this one does not are removed; anything else is left alone.
    for name in os.listdir(out_dir):
        path = os.path.join(out_dir, name)
        if name not in files and os.path.isfile(path) and is_generated(path):
            os.remove(path)
    for name, text in files.items():
        path = os.path.join(out_dir, name)
        data = text.encode("utf-8")
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue  # unchanged: keep the time stamp so nothing rebuilds
        except OSError:
            pass
        with open(path, "wb") as f:
            f.write(data)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Generates the GL binding from gl.xml.")
    ap.add_argument("--registry", default=DEFAULT_REGISTRY, help="path of gl.xml")
    ap.add_argument("--out", default=os.path.join(here, "..", "media", "gl", "generated"),
                    help="output folder")
    ap.add_argument("--quiet", action="store_true", help="do not print the counts")
    args = ap.parse_args(argv)
    reg = parse(args.registry)
    write(args.out, generate(reg))
    if not args.quiet:
        exposed = len(reg.exposed())
        print(f"gen_gl: {len(reg.commands)} commands ({len(reg.commands)} slots, "
              f"{exposed} forwarders, {len(reg.commands) - exposed} without), "
              f"{len(reg.enumerants)} enumerants, {len(reg.unrequired_commands)} commands "
              f"not required by any selected API")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
