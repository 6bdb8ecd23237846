# This file starts with a UTF-8 byte-order mark, as host editors write it:
# the mark is skipped at the start of a file, and only there.
print("first line runs")
s = "﻿"
print(len(s), s == "\ufeff")
import bom_module
print(bom_module.value)
