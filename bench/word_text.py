#!/usr/bin/env python3
# Text of random words, as the benches compress it: compressible, but not so
# much that decoding is only copying.
#   word_text.py OUT SEED VOCABULARY LINES WORDS_PER_LINE
import random
import sys

out, seed, vocabulary, lines, per_line = sys.argv[1], *map(int, sys.argv[2:6])
random.seed(seed)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(vocabulary)]
with open(out, 'w') as f:
    for _ in range(lines):
        f.write(' '.join(random.choice(words) for _ in range(per_line)) + '\n')
