# Bad source raises SyntaxError or IndentationError from compile().
def check(src):
    try:
        compile(src, 'src', 'exec')
        print('ok')
    except IndentationError:
        print('IndentationError')
    except SyntaxError:
        print('SyntaxError')

check('x = (')
check('x = )')
check('x = 1 +')
check('  x = 1')
check('if x:\n    y = 1\n  z = 2')
check('x = $')
check('x = 1 \\ 2')
check("x = 'abc")
check('x = """abc')
check('x = 1e')
check('x = 0x')
check('x = 09')
check('x = "a" b"b"')
check("x = '\\x4'")
check('x.__debug__ = 1')
check('import a.')
check('def f(:\n  pass')
check('x = [1, 2')
check('x = 1\n')
check('')
check('\n\n# comment only\n')
check('x = (1,\n 2)\n')
check('x = 1; y = 2;')
check('if x:\n    pass\nelif y:\n    pass\nelse:\n    pass')
