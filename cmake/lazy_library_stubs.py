#!/usr/bin/python3
"""Writes the assembly of the stubs that stand for the functions of libraries loaded on first use.

    lazy_library_stubs.py <nm> <output.S> <library path>...

Every function a library exports gets a hidden stub of its name: a jump through its slot, which is empty
until the first call. An empty slot goes to tolvane_lazy_resolve (cmake/lazy_libraries.cpp), which loads the
libraries, finds the function and fills the slot; the call then goes on with its arguments untouched. The
stubs are hidden, so they bind only the program or library they are linked into, which then no longer needs
the libraries when it is loaded. The libraries' data cannot be reached this way: a reference to a variable
of theirs still makes the link need them.
"""
import os
import subprocess
import sys


def exported_functions(nm, path):
    out = subprocess.run([nm, "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in ("T", "W", "i"):
            names.append(fields[2].split("@")[0])
    return names


def main():
    nm, output, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
    sonames = []
    names = []
    seen = set()
    for path in libraries:
        real = os.path.realpath(path)
        # The name the loader knows the library by: libfoo.so.N.
        base = os.path.basename(real)
        soname = base[: base.index(".so.") + 4] + base[base.index(".so.") + 4 :].split(".")[0]
        sonames.append(soname)
        for name in exported_functions(nm, real):
            if name not in seen:
                seen.add(name)
                names.append(name)

    lines = ['\t.section .note.GNU-stack,"",@progbits', "\t.text"]
    for index, name in enumerate(names):
        lines += [
            f"\t.globl {name}",
            f"\t.hidden {name}",
            f"\t.type {name},@function",
            "\t.p2align 4",
            f"{name}:",
            f"\tmovq tolvane_lazy_slots+{8 * index}(%rip), %r11",
            "\ttestq %r11, %r11",
            "\tjz 1f",
            "\tjmp *%r11",
            f"1:\tmovl ${index}, %r11d",
            "\tjmp tolvane_lazy_enter",
            f"\t.size {name}, .-{name}",
        ]
    # The first call of each function: the argument registers are kept across the lookup.
    lines += [
        "\t.type tolvane_lazy_enter,@function",
        "\t.p2align 4",
        "tolvane_lazy_enter:",
        "\tpushq %rdi", "\tpushq %rsi", "\tpushq %rdx", "\tpushq %rcx",
        "\tpushq %r8", "\tpushq %r9", "\tpushq %rax", "\tpushq %r10",
        "\tsubq $136, %rsp",
    ]
    lines += [f"\tmovdqu %xmm{i}, {16 * i}(%rsp)" for i in range(8)]
    lines += ["\tmovl %r11d, %edi", "\tcall tolvane_lazy_resolve", "\tmovq %rax, %r11"]
    lines += [f"\tmovdqu {16 * i}(%rsp), %xmm{i}" for i in range(8)]
    lines += [
        "\taddq $136, %rsp",
        "\tpopq %r10", "\tpopq %rax", "\tpopq %r9", "\tpopq %r8",
        "\tpopq %rcx", "\tpopq %rdx", "\tpopq %rsi", "\tpopq %rdi",
        "\tjmp *%r11",
        "\t.size tolvane_lazy_enter, .-tolvane_lazy_enter",
    ]

    def blob(label, texts):
        out = [f"\t.globl {label}", f"\t.hidden {label}", f"{label}:"]
        out += [f'\t.asciz "{text}"' for text in texts]
        return out

    offsets = []
    at = 0
    for name in names:
        offsets.append(at)
        at += len(name) + 1
    lines += ["\t.section .rodata"]
    lines += blob("tolvane_lazy_names", names)
    lines += blob("tolvane_lazy_libraries", sonames)
    lines += ["\t.p2align 2", "\t.globl tolvane_lazy_name_offsets", "\t.hidden tolvane_lazy_name_offsets",
              "tolvane_lazy_name_offsets:"]
    lines += [f"\t.long {offset}" for offset in offsets]
    lines += ["\t.globl tolvane_lazy_library_count", "\t.hidden tolvane_lazy_library_count",
              "tolvane_lazy_library_count:", f"\t.long {len(sonames)}"]
    lines += ["\t.bss", "\t.p2align 3", "\t.globl tolvane_lazy_slots", "\t.hidden tolvane_lazy_slots",
              "tolvane_lazy_slots:", f"\t.zero {8 * max(len(names), 1)}"]
    text = "\n".join(lines) + "\n"
    with open(output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
