"""Runs an AmigaOS command once under vamos, as the tests do, and prints how many bytes of its stack it used.

Usage: vamos-python amiga_stack.py [VAMOS_RUN OPTION...] PROGRAM [ARGUMENT...]

The stack is filled with a pattern when vamos allocates it, and the lowest
byte that no longer holds the pattern when vamos frees it marks how deep the
program went. vamos carries out dos.library's calls in Python, not on the
program's stack, so this is the command's own use; on AmigaOS each call
takes some more of the same stack.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import vamos_run  # noqa: E402
from amitools.vamos.schedule import stack as stack_module  # noqa: E402

PATTERN = 0xA5
stack_class = stack_module.Stack
original_alloc = stack_class.alloc.__func__
original_free = stack_class.free
deepest = []


def alloc(cls, alloc, size, name=None):
    stack = original_alloc(cls, alloc, size, name)
    stack.mem = alloc.get_mem()
    # The top long holds the size; everything below it gets the pattern.
    stack.mem.w_block(stack.lower, bytes([PATTERN]) * (size - 4))
    return stack


def free(self):
    data = self.mem.r_block(self.lower, self.size - 4)
    untouched = len(data) - len(data.lstrip(bytes([PATTERN])))
    deepest.append((self.size - 4 - untouched, self.size))
    original_free(self)


stack_class.alloc = classmethod(alloc)
stack_class.free = free
status = vamos_run.main(sys.argv[1:])
print("stack used: %d of %d bytes" % max(deepest) if deepest else "stack used: not seen")
sys.exit(status)
