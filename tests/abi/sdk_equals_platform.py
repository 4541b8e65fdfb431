#!/usr/bin/env python3
"""Compares our platform declarations (sdk/) with the published platform headers they stand for.

Two translation units are compiled with -g -femit-class-debug-always: one that includes every
sdk/ header, one that includes the published headers. Every name that sdk/ declares is read from
the debug information of the first (and, for macros, from the preprocessor's -dD output), so no
list of what to compare is kept by hand. For each, the published one must have:
  class, struct, union, enum   the same size
  field                        the same offset (inherited fields count, at their place)
  virtual method               the same linkage name (the signature), vtable slot and return type
  other function               a declaration with the same linkage name, return and parameter types
  global variable              the same linkage name and type
  typedef                      the same type named (functions' parameters included) and its size
  constant                     the same value (enumerators, const variables and macros meet by name)
  function-like macro          the same parameters and expansion (spacing and parameter names aside)
Free functions and global variables appear in the debug information only where they are used: the
objects compiled for the check use each of them (tests/abi/declared_functions.py).
The SourceHook header is ours over a mechanism of our own: only its META_RES values and the
presence of its macro names are compared. Names that exist only in sdk/ must stand in the list
given by --allowed, each with its reason; a listed name that is no longer only ours is a
difference too, so the list cannot go stale.

usage: sdk_equals_platform.py --ours OBJ --ours-macros FILE --real OBJ --real-macros FILE
                              --sdk DIR --allowed FILE [--output FILE]
"""

import argparse
import ast
import operator
import os
import pathlib
import re
import sys

from elftools.elf.elffile import ELFFile

SOURCEHOOK_HEADER = "sourcehook.h"
SOURCEHOOK_COMPARED_ENUM = "META_RES"

SCOPE_TAGS = {"DW_TAG_namespace", "DW_TAG_class_type", "DW_TAG_structure_type", "DW_TAG_union_type"}
RECORD_TAGS = {"DW_TAG_class_type", "DW_TAG_structure_type", "DW_TAG_union_type"}
DW_OP_CONSTU = 0x10


def attr(die, name):
    value = die.attributes.get(name)
    if value is None:
        return None
    value = value.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def uleb128(data):
    result, shift = 0, 0
    for byte in data:
        result |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return result


class Entry:
    """One name as one side declares it: its kind, the facts compared and where it was declared."""

    def __init__(self, kind, facts, file):
        self.kind = kind
        self.facts = facts
        self.file = file


class Model:
    """Every name a translation unit declares, by qualified name: name -> list of Entry."""

    def __init__(self):
        self.names = {}
        self.records = {}  # qualified class name -> its DIE, for inherited members

    def add(self, name, kind, facts, file):
        self.names.setdefault(name, []).append(Entry(kind, facts, file))

    def first(self, name, kinds):
        return next((e for e in self.names.get(name, []) if e.kind in kinds), None)


def decl_file(die, files):
    index = attr(die, "DW_AT_decl_file")
    return files.get(index, "") if index is not None else ""


def line_program_files(dwarf, cu):
    program = dwarf.line_program_for_CU(cu)
    header = program.header
    dirs = [d.decode() if isinstance(d, bytes) else d for d in header["include_directory"]]
    files = {}
    version = header["version"]
    for index, entry in enumerate(header["file_entry"]):
        name = entry.name.decode() if isinstance(entry.name, bytes) else entry.name
        directory = dirs[entry.dir_index] if version >= 5 else (
            dirs[entry.dir_index - 1] if entry.dir_index > 0 else "")
        path = name if name.startswith("/") else str(pathlib.Path(directory) / name)
        files[index if version >= 5 else index + 1] = path
    return files


def type_size(die, depth=0):
    """The byte size of a type, through typedefs and qualifiers; None for void or unknown."""
    while die is not None and depth < 32:
        size = attr(die, "DW_AT_byte_size")
        if size is not None:
            return size
        if die.tag == "DW_TAG_pointer_type" or die.tag == "DW_TAG_reference_type":
            return die.cu.header["address_size"]
        if "DW_AT_type" not in die.attributes:
            return None
        die = die.get_DIE_from_attribute("DW_AT_type")
        depth += 1
    return None


def type_name(die, depth=0):
    """A type as a comparable text: typedefs resolved, since a linkage name omits the return type."""
    if die is None or depth > 32:
        return "void"
    tag = die.tag
    inner = die.get_DIE_from_attribute("DW_AT_type") if "DW_AT_type" in die.attributes else None
    if tag == "DW_TAG_typedef":
        # A typedef that names an anonymous enum or class is that type's only name.
        if inner is not None and attr(inner, "DW_AT_name") is None and (
                inner.tag in RECORD_TAGS or inner.tag == "DW_TAG_enumeration_type"):
            scope = qualified_name(die.get_parent())
            return f"{scope}::{attr(die, 'DW_AT_name')}" if scope else attr(die, "DW_AT_name")
        return type_name(inner, depth + 1)
    if tag == "DW_TAG_const_type":
        return "const " + type_name(inner, depth + 1)
    if tag == "DW_TAG_volatile_type":
        return "volatile " + type_name(inner, depth + 1)
    if tag == "DW_TAG_pointer_type":
        return type_name(inner, depth + 1) + " *"
    if tag in ("DW_TAG_reference_type", "DW_TAG_rvalue_reference_type"):
        return type_name(inner, depth + 1) + " &"
    if tag == "DW_TAG_subroutine_type":
        return f"{type_name(inner, depth + 1)} ({', '.join(parameter_types(die, depth + 1))})"
    if tag == "DW_TAG_array_type":
        bounds = [attr(c, "DW_AT_upper_bound") for c in die.iter_children() if c.tag == "DW_TAG_subrange_type"]
        return type_name(inner, depth + 1) + "".join(f"[{'' if b is None else b + 1}]" for b in bounds)
    return qualified_name(die) if tag in SCOPE_TAGS or tag == "DW_TAG_enumeration_type" else (
        attr(die, "DW_AT_name") or tag)


def parameter_types(die, depth=0):
    """The types of a function's parameters, '...' for a variable list; the implicit this left out."""
    types = []
    for child in die.iter_children():
        if child.tag == "DW_TAG_formal_parameter" and not attr(child, "DW_AT_artificial"):
            types.append(type_name(child.get_DIE_from_attribute("DW_AT_type"), depth))
        elif child.tag == "DW_TAG_unspecified_parameters":
            types.append("...")
    return types


def returned(die):
    # A const on a returned value is no part of how the value is returned.
    name = type_name(die.get_DIE_from_attribute("DW_AT_type") if "DW_AT_type" in die.attributes else None)
    return name[len("const "):] if name.startswith("const ") and not name.endswith(("*", "&")) else name


def virtual_slot(die):
    location = die.attributes.get("DW_AT_vtable_elem_location")
    if location is None:
        return None
    data = location.value
    if data and data[0] == DW_OP_CONSTU:
        return uleb128(data[1:])
    return None


def read_model(path):
    model = Model()
    with open(path, "rb") as stream:
        elf = ELFFile(stream)
        dwarf = elf.get_dwarf_info()
        for cu in dwarf.iter_CUs():
            files = line_program_files(dwarf, cu)
            walk(cu.get_top_DIE(), [], model, files)
    for qualified in model.records:
        virtual_destructor(model, qualified)
    return model


def walk(parent, scope, model, files):
    for die in parent.iter_children():
        name = attr(die, "DW_AT_name")
        tag = die.tag
        if tag in RECORD_TAGS:
            if name is None:
                continue
            qualified = "::".join(scope + [name])
            if attr(die, "DW_AT_declaration"):
                if model.first(qualified, {"record", "opaque"}) is None:
                    model.add(qualified, "opaque", {}, decl_file(die, files))
                continue
            if model.first(qualified, {"record"}) is not None:
                continue
            model.add(qualified, "record", {"size": attr(die, "DW_AT_byte_size")}, decl_file(die, files))
            model.records[qualified] = die
            read_record(die, qualified, model, files)
            walk(die, scope + [name], model, files)
        elif tag == "DW_TAG_namespace":
            walk(die, scope + [name or "(anonymous)"], model, files)
        elif tag == "DW_TAG_enumeration_type":
            read_enum(die, scope, model, files)
        elif tag == "DW_TAG_typedef" and name:
            target = die.get_DIE_from_attribute("DW_AT_type") if "DW_AT_type" in die.attributes else None
            model.add("::".join(scope + [name]), "typedef", {"size": type_size(target), "type": type_name(target)},
                      decl_file(die, files))
        elif tag == "DW_TAG_subprogram" and name and not scope_is_record(parent):
            # A C function's linkage name is its bare name: its parameters are compared apart.
            linkage = attr(die, "DW_AT_linkage_name") or name
            model.add("::".join(scope + [name]), "function", {"linkage": linkage, "returns": returned(die),
                                                              "parameters": parameter_types(die)},
                      decl_file(die, files))
        elif tag == "DW_TAG_variable" and name and attr(die, "DW_AT_const_value") is not None:
            model.add("::".join(scope + [name]), "constant", {"value": attr(die, "DW_AT_const_value")},
                      decl_file(die, files))
        elif tag == "DW_TAG_variable" and name and not scope_is_record(parent):
            target = die.get_DIE_from_attribute("DW_AT_type") if "DW_AT_type" in die.attributes else None
            model.add("::".join(scope + [name]), "variable",
                      {"linkage": attr(die, "DW_AT_linkage_name") or name, "type": type_name(target)},
                      decl_file(die, files))


def scope_is_record(die):
    return die.tag in RECORD_TAGS


def read_enum(die, scope, model, files):
    name = attr(die, "DW_AT_name")
    file = decl_file(die, files)
    if name:
        model.add("::".join(scope + [name]), "record", {"size": attr(die, "DW_AT_byte_size")}, file)
    # Unscoped enumerators live in the enclosing scope, which is where code names them.
    enumerator_scope = scope + [name] if attr(die, "DW_AT_enum_class") else scope
    for child in die.iter_children():
        if child.tag == "DW_TAG_enumerator":
            model.add("::".join(enumerator_scope + [attr(child, "DW_AT_name")]), "constant",
                      {"value": attr(child, "DW_AT_const_value"), "enum": name}, file)


def read_record(die, qualified, model, files):
    # GCC gives a virtual destructor no slot in the debug information. One that overrides a base's
    # takes the base's slot (found later, when every class is read); a new one is placed after the
    # virtual declared before it, or before the one declared after it (its two entries take two).
    last_slot = None
    pending_destructor = None
    for child in die.iter_children():
        name = attr(child, "DW_AT_name")
        file = decl_file(child, files)
        if child.tag == "DW_TAG_member" and name and not attr(child, "DW_AT_external"):
            offset = attr(child, "DW_AT_data_member_location")
            if offset is None:
                offset = attr(child, "DW_AT_data_bit_offset")
            model.add(f"{qualified}::{name}", "field", {"offset": offset}, file)
        elif child.tag == "DW_TAG_member" and name:
            # A static constant member (a DW_TAG_variable in newer DWARF, which walk() reads).
            value = attr(child, "DW_AT_const_value")
            if value is not None:
                model.add(f"{qualified}::{name}", "constant", {"value": value}, file)
        elif child.tag == "DW_TAG_subprogram" and name and not attr(child, "DW_AT_artificial"):
            linkage = attr(child, "DW_AT_linkage_name") or name
            if not attr(child, "DW_AT_virtuality"):
                model.add(f"{qualified}::{name}", "method", {"linkage": linkage, "returns": returned(child)}, file)
                continue
            slot = virtual_slot(child)
            facts = {"linkage": linkage, "slot": slot, "returns": returned(child)}
            if slot is None and name.startswith("~"):
                facts["slot"] = last_slot + 1 if last_slot is not None else 0
                pending_destructor = facts if last_slot is None else None
                facts["new"] = True
            elif slot is not None:
                if pending_destructor is not None:
                    pending_destructor["slot"] = slot - 2
                    pending_destructor = None
                last_slot = slot
            model.add(f"{qualified}::{name}", "virtual", facts, file)


def base_classes(model, qualified):
    """(base name, offset of the base in the class) for each direct base."""
    die = model.records.get(qualified)
    if die is None:
        return []
    bases = []
    for child in die.iter_children():
        if child.tag == "DW_TAG_inheritance":
            base = child.get_DIE_from_attribute("DW_AT_type")
            while base.tag == "DW_TAG_typedef":
                base = base.get_DIE_from_attribute("DW_AT_type")
            bases.append((qualified_name(base), attr(child, "DW_AT_data_member_location") or 0))
    return bases


def virtual_destructor(model, qualified):
    """The entry of the class's virtual destructor, its own or a base's; None when it has none."""
    short = qualified.rsplit("::", 1)[-1]
    own = [e for e in model.names.get(f"{qualified}::~{short}", []) if e.kind == "virtual"]
    base_entry = None
    for base, offset in base_classes(model, qualified):
        found = virtual_destructor(model, base)
        if found is not None and offset == 0:
            base_entry = found
            break
    if own:
        if base_entry is not None and own[0].facts.get("new"):
            own[0].facts["slot"] = base_entry.facts["slot"]
            own[0].facts["new"] = False
        return own[0]
    return base_entry


def mangled(name):
    return "".join(f"{len(part)}{part}" for part in name.split("::"))


def inherited(model, qualified, member):
    """Entries of class::member found in a base class of the model: offsets made the class's, the
    base's name in linkage names made the class's, and a base other than the first named."""
    found = []
    for base, base_offset in base_classes(model, qualified):
        entries = list(model.names.get(f"{base}::{member}", [])) + inherited(model, base, member)
        for entry in entries:
            facts = dict(entry.facts)
            if entry.kind == "field" and facts.get("offset") is not None:
                facts["offset"] += base_offset
            if "linkage" in facts:
                facts["linkage"] = facts["linkage"].replace(mangled(base), mangled(qualified), 1)
            if base_offset and entry.kind == "virtual":
                facts["slot"] = f"{facts['slot']} of the vtable of base {base} at offset {base_offset}"
            found.append(Entry(entry.kind, facts, entry.file))
    return found


def qualified_name(die):
    parts = []
    while die is not None and die.tag != "DW_TAG_compile_unit":
        if die.tag in SCOPE_TAGS or die.tag == "DW_TAG_enumeration_type":
            parts.append(attr(die, "DW_AT_name") or "(anonymous)")
        die = die.get_parent()
    return "::".join(reversed(parts))


# ---- macros, from the preprocessor's -dD output -----------------------------------------------

DEFINE = re.compile(r"#define\s+(\w+)(\(([^)]*)\))?\s*(.*)$")
UNDEF = re.compile(r"#undef\s+(\w+)")
LINE_MARKER = re.compile(r'#\s+\d+\s+"([^"]*)"')


def read_macros(path):
    """name -> (parameters or None, body, file): the definitions in force at the end."""
    macros = {}
    current = ""
    for line in pathlib.Path(path).read_text(errors="replace").splitlines():
        marker = LINE_MARKER.match(line)
        if marker:
            current = marker.group(1)
            continue
        define = DEFINE.match(line)
        if define:
            params = define.group(3)
            parameters = None if define.group(2) is None else [p.strip() for p in params.split(",") if p.strip()]
            macros[define.group(1)] = (parameters, define.group(4).strip(), current)
            continue
        undef = UNDEF.match(line)
        if undef:
            macros.pop(undef.group(1), None)
    return macros


INTEGER_SUFFIX = re.compile(r"\b((?:0[xX][0-9a-fA-F]+)|(?:\d+))(?:[uU]?[lL]{0,2}|[lL]{1,2}[uU])\b")
IDENTIFIER = re.compile(r"\b[A-Za-z_]\w*\b")
CAST = re.compile(r"\(\s*(?:unsigned|signed|int|long|short|char|float|double|\s)+\s*\)")
OPERATORS = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul,
             ast.LShift: operator.lshift, ast.RShift: operator.rshift, ast.BitOr: operator.or_,
             ast.BitAnd: operator.and_, ast.BitXor: operator.xor, ast.FloorDiv: operator.floordiv,
             ast.Div: operator.truediv, ast.Mod: operator.mod}
UNARY = {ast.USub: operator.neg, ast.UAdd: operator.pos, ast.Invert: operator.invert}


def expand(body, macros, depth=0):
    if depth > 16:
        return body

    def replace(match):
        name = match.group(0)
        definition = macros.get(name)
        if definition is None or definition[0] is not None:
            return name
        return "(" + expand(definition[1], macros, depth + 1) + ")"

    return IDENTIFIER.sub(replace, body)


def evaluate(body, macros, constants):
    """The value of an object-like macro: a number or a string, or None when it is neither."""
    text = expand(body, macros).strip()
    strings = re.fullmatch(r'(\s*"(?:[^"\\]|\\.)*"\s*)+', text)
    if strings:
        return "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', text))
    text = CAST.sub("", INTEGER_SUFFIX.sub(r"\1", text))
    text = re.sub(r"\b0([0-7]+)\b", r"0o\1", text)
    text = re.sub(r"(\d+\.\d*|\.\d+)[fF]\b", r"\1", text)
    text = IDENTIFIER.sub(lambda m: str(constants[m.group(0)]) if m.group(0) in constants else m.group(0), text)
    try:
        return arithmetic(ast.parse(text.replace("/", "//") if "." not in text else text, mode="eval").body)
    except (SyntaxError, ValueError, KeyError, TypeError, ZeroDivisionError):
        return None


MACRO_TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'|\w+|##|\S')


def macro_tokens(parameters, body):
    """A function-like macro's expansion as tokens, spacing aside and each parameter by its place,
    so that two definitions differing only in those read alike."""
    places = {p: f"#{i}" for i, p in enumerate(parameters)}
    return [places.get(token, token) for token in MACRO_TOKEN.findall(body)]


def arithmetic(node):
    if isinstance(node, ast.Constant) and isinstance(node.value, (int, float)):
        return node.value
    if isinstance(node, ast.BinOp) and type(node.op) in OPERATORS:
        return OPERATORS[type(node.op)](arithmetic(node.left), arithmetic(node.right))
    if isinstance(node, ast.UnaryOp) and type(node.op) in UNARY:
        return UNARY[type(node.op)](arithmetic(node.operand))
    raise ValueError("not arithmetic")


# ---- the comparison ---------------------------------------------------------------------------


def in_sdk(file, sdk):
    return bool(file) and os.path.realpath(file).startswith(sdk + "/")


def is_sourcehook(file):
    return pathlib.Path(file).name == SOURCEHOOK_HEADER


def read_allowed(path):
    """The names that exist only in sdk/: 'name  reason' per line, '#' starts a comment line."""
    allowed = {}
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 1)
        if len(parts) < 2:
            raise SystemExit(f"{path}:{number}: '{parts[0]}' has no reason")
        allowed[parts[0]] = parts[1]
    return allowed


def listed(name, allowed):
    """Whether the name, or a class it belongs to, stands in the list."""
    parts = name.split("::")
    return any("::".join(parts[:n]) in allowed for n in range(1, len(parts) + 1))


def compare(ours, real, ours_macros, real_macros, sdk, allowed):
    differences = []
    only_ours = set()

    def real_entries(name, kind):
        entries = [e for e in real.names.get(name, []) if e.kind == kind]
        if not entries and "::" in name and kind in ("field", "virtual", "method"):
            owner, member = name.rsplit("::", 1)
            entries = [e for e in inherited(real, owner, member) if e.kind == kind]
        return entries

    def missing(name, what):
        if listed(name, allowed):
            only_ours.add(name)
        else:
            differences.append((name, f"{what} only in sdk/"))

    real_constants = constants_of(real, real_macros)
    ours_constants = constants_of(ours, ours_macros)

    for name in sorted(ours.names):
        for entry in ours.names[name]:
            if not in_sdk(entry.file, sdk):
                continue
            if is_sourcehook(entry.file) and not (entry.kind == "constant"
                                                  and entry.facts.get("enum") == SOURCEHOOK_COMPARED_ENUM):
                continue
            kind = entry.kind
            if kind == "opaque":
                if real.first(name, {"record", "opaque"}) is None:
                    missing(name, "declared class")
                continue
            if kind == "constant":
                compare_constant(name, entry.facts["value"], real_constants, missing, differences)
                continue
            if "::~" in name:
                compare_destructor(name, entry, real, differences)
                continue
            candidates = real_entries(name, kind)
            if kind == "record":
                candidates += real_entries(name, "typedef")
            if not candidates:
                other = real.first(name, {"record", "field", "virtual", "method", "function", "typedef",
                                          "constant", "variable"})
                if other is not None:
                    differences.append((name, f"a {kind} in sdk/, a {other.kind} in the platform"))
                else:
                    missing(name, kind)
                continue
            if kind in ("record", "typedef"):
                if candidates[0].facts["size"] != entry.facts["size"]:
                    differences.append((name, f"size {entry.facts['size']}, platform {candidates[0].facts['size']}"))
                elif kind == "typedef" and candidates[0].kind == "typedef" and \
                        candidates[0].facts["type"] != entry.facts["type"]:
                    differences.append((name, f"names {entry.facts['type']}, platform {candidates[0].facts['type']}"))
            elif kind == "variable":
                theirs = candidates[0].facts
                if theirs["linkage"] != entry.facts["linkage"]:
                    differences.append((name, f"linkage name {entry.facts['linkage']}, platform {theirs['linkage']}"))
                if theirs["type"] != entry.facts["type"]:
                    differences.append((name, f"of type {entry.facts['type']}, platform {theirs['type']}"))
            elif kind == "field":
                if candidates[0].facts["offset"] != entry.facts["offset"]:
                    differences.append(
                        (name, f"offset {entry.facts['offset']}, platform {candidates[0].facts['offset']}"))
            elif kind == "virtual":
                same = [c for c in candidates if c.facts["linkage"] == entry.facts["linkage"]]
                if not same:
                    theirs = ", ".join(f"{c.facts['linkage']} slot {c.facts['slot']}" for c in candidates)
                    differences.append((name, f"signature {entry.facts['linkage']} slot {entry.facts['slot']}, "
                                              f"platform {theirs}"))
                else:
                    if same[0].facts["slot"] != entry.facts["slot"]:
                        differences.append((name, f"slot {entry.facts['slot']}, platform {same[0].facts['slot']}"))
                    compare_return(name, entry, same[0], differences)
            elif kind in ("method", "function"):
                same = [c for c in candidates if c.facts["linkage"] == entry.facts["linkage"]]
                if not same:
                    theirs = ", ".join(sorted({c.facts["linkage"] for c in candidates}))
                    differences.append((name, f"signature {entry.facts['linkage']}, platform {theirs}"))
                else:
                    compare_return(name, entry, same[0], differences)
                    if kind == "function" and same[0].facts["parameters"] != entry.facts["parameters"]:
                        differences.append((name, f"takes ({', '.join(entry.facts['parameters'])}), "
                                                  f"platform ({', '.join(same[0].facts['parameters'])})"))

    for name, (parameters, body, file) in sorted(ours_macros.items()):
        if not in_sdk(file, sdk):
            continue
        theirs = real_macros.get(name)
        if is_sourcehook(file):
            if theirs is None:
                missing(name, "macro")
            continue
        if parameters is not None:
            if theirs is None:
                missing(name, "macro")
            elif theirs[0] is None or len(theirs[0]) != len(parameters):
                differences.append((name, f"macro of {len(parameters)} parameters, platform "
                                          f"{'an object-like macro' if theirs[0] is None else len(theirs[0])}"))
            elif macro_tokens(parameters, body) != macro_tokens(theirs[0], theirs[1]):
                differences.append((name, f"macro expands to '{' '.join(body.split())}', "
                                          f"platform '{' '.join(theirs[1].split())}'"))
            continue
        value = evaluate(body, ours_macros, ours_constants)
        if value is None and name not in real_constants and theirs is not None and theirs[0] is None:
            # Neither a number nor a string (an attribute, a keyword): the definitions must read alike,
            # spacing aside.
            if macro_tokens([], body) != macro_tokens([], theirs[1]):
                differences.append((name, f"macro '{body}', platform '{theirs[1]}'"))
            continue
        compare_constant(name, value, real_constants, missing, differences)

    for name in sorted(allowed):
        if name not in only_ours:
            if any(in_sdk(e.file, sdk) for e in ours.names.get(name, [])) or name in ours_macros:
                differences.append((name, "listed as only in sdk/, but the platform has it"))
            else:
                differences.append((name, "listed as only in sdk/, but sdk/ does not declare it"))
    return differences


def compare_return(name, ours, theirs, differences):
    if ours.facts["returns"] != theirs.facts["returns"]:
        differences.append((name, f"returns {ours.facts['returns']}, platform {theirs.facts['returns']}"))


def compare_destructor(name, entry, real, differences):
    # A destructor that is not virtual is not part of the binary interface: only a virtual one
    # takes slots, and then both sides must have it in the same place.
    theirs = virtual_destructor(real, name.rsplit("::", 1)[0])
    if entry.kind != "virtual":
        if theirs is not None:
            differences.append((name, f"not virtual in sdk/, virtual in the platform (slot {theirs.facts['slot']})"))
    elif theirs is None:
        differences.append((name, f"virtual in sdk/ (slot {entry.facts['slot']}), not in the platform"))
    elif theirs.facts["slot"] != entry.facts["slot"]:
        differences.append((name, f"slot {entry.facts['slot']}, platform {theirs.facts['slot']}"))


def constants_of(model, macros):
    """Every constant a side has by name: enumerators, const variables, then numeric macros."""
    constants = {}
    for name, entries in model.names.items():
        for entry in entries:
            if entry.kind == "constant":
                constants.setdefault(name, entry.facts["value"])
    for name, (parameters, body, _) in macros.items():
        if parameters is None and name not in constants:
            value = evaluate(body, macros, constants)
            if value is not None:
                constants[name] = value
    return constants


def compare_constant(name, value, real_constants, missing, differences):
    if name not in real_constants:
        missing(name, "constant")
    elif value is None:
        differences.append((name, f"value not readable in sdk/, platform {real_constants[name]!r}"))
    elif real_constants[name] != value:
        differences.append((name, f"value {value!r}, platform {real_constants[name]!r}"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True)
    parser.add_argument("--ours-macros", required=True)
    parser.add_argument("--real", required=True)
    parser.add_argument("--real-macros", required=True)
    parser.add_argument("--sdk", required=True)
    parser.add_argument("--allowed", required=True)
    parser.add_argument("--output")
    args = parser.parse_args()

    sdk = str(pathlib.Path(args.sdk).resolve())
    ours, real = read_model(args.ours), read_model(args.real)
    ours_macros, real_macros = read_macros(args.ours_macros), read_macros(args.real_macros)
    compared = sum(1 for entries in ours.names.values() for e in entries if in_sdk(e.file, sdk))
    compared += sum(1 for m in ours_macros.values() if in_sdk(m[2], sdk))
    if compared == 0:
        print(f"no declaration from {sdk} in {args.ours}: nothing would be compared")
        return 1
    differences = list(dict.fromkeys(compare(ours, real, ours_macros, real_macros, sdk,
                                             read_allowed(args.allowed))))

    lines = [f"{name}: {what}" for name, what in differences]
    report = "\n".join(lines) + ("\n" if lines else "")
    if args.output:
        pathlib.Path(args.output).write_text(report)
    if differences:
        sys.stdout.write(report)
        print(f"{len(differences)} differences between sdk/ and the platform over {compared} declarations")
        return 1
    print(f"sdk/ equals the platform over {compared} declarations")
    return 0


if __name__ == "__main__":
    sys.exit(main())
