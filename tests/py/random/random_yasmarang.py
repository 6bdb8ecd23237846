# The generator's outputs after seeding (its first outputs from each seed
# form the table this test checks), and each derived function's draws.
import random

for s in [1, 0, 42, 0xFFFFFFFF, 123456789, 1 << 35]:
    random.seed(s)
    print(s, [random.getrandbits(32) for _ in range(8)])
random.seed(7)
print([random.getrandbits(k) for k in [0, 1, 2, 7, 8, 16, 31, 32]])
print([random.randrange(10) for _ in range(20)])
print([random.randrange(5, 9) for _ in range(20)])
print([random.randrange(10, 0, -3) for _ in range(20)])
print([random.randrange(-7, 50, 6) for _ in range(20)])
print([random.randint(1, 6) for _ in range(20)])
print([random.randint(3, 3) for _ in range(3)])
print("".join(random.choice("abcdefgh") for _ in range(20)), random.choice([None, True]), random.choice((5,)))
print([int(random.random() * (1 << 23)) for _ in range(10)])
print([int(random.uniform(2, 4) * (1 << 22)) for _ in range(10)])
print(random.randrange(-(1 << 29), 1 << 29, 1 << 20))
# Two runs from one seed agree.
random.seed(99)
a = [random.randrange(1000) for _ in range(50)]
random.seed(99)
print(a == [random.randrange(1000) for _ in range(50)])
for bad in [lambda: random.getrandbits(33), lambda: random.getrandbits(-1), lambda: random.randrange(0),
            lambda: random.randrange(5, 5), lambda: random.randrange(1, 5, 0), lambda: random.randrange(5, 1, 1),
            lambda: random.randrange(1, 5, -1), lambda: random.randint(2, 1), lambda: random.choice([])]:
    try:
        bad()
        print("accepted")
    except ValueError:
        print("ValueError")
    except IndexError:
        print("IndexError")
