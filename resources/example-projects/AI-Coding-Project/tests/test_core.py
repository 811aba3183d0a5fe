"""Tests for REQUIREMENTS.md, named after the requirement they check."""

import contextlib
import io
import os
import tempfile
import unittest

from readtime import count_words, estimate, format_minutes, reading_minutes
from readtime.__main__ import main


class R1CountingWords(unittest.TestCase):
    def test_r1_words_and_joined_words(self):
        cases = [
            ("", 0),
            ("one two  three", 3),
            ("don't stop", 2),
            ("a well-known fact", 3),
            ("year 2026, item 7", 4),
            ("# Title\n\n* first - item\n> quoted", 4),
            ("-- --- *** ___", 0),
            ("café naïve", 2),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                self.assertEqual(count_words(text), words)


class R2UnreadMarkdown(unittest.TestCase):
    def test_r2_fenced_code_is_not_counted(self):
        text = "Before the code.\n```python\nprint('not words here')\n```\nAfter it."
        self.assertEqual(estimate(text).words, 5)

    def test_r2_links_count_their_text_only(self):
        self.assertEqual(estimate("See [the full guide](https://example.com/a-very-long-path).").words, 4)

    def test_r2_images_count_no_words(self):
        result = estimate("![A long description of a chart](chart.png) Done.")
        self.assertEqual((result.words, result.images), (1, 1))


class R3ReadingSpeed(unittest.TestCase):
    def test_r3_default_and_custom_speed(self):
        self.assertEqual(reading_minutes(460, 0), 2)
        self.assertEqual(reading_minutes(460, 0, wpm=460), 1)

    def test_r3_speed_outside_the_range_is_rejected(self):
        for wpm in (99, 1001):
            with self.subTest(wpm=wpm), self.assertRaisesRegex(ValueError, "between 100 and 1000"):
                reading_minutes(10, 0, wpm=wpm)


class R4Images(unittest.TestCase):
    def test_r4_each_image_adds_twelve_seconds(self):
        self.assertEqual(reading_minutes(0, 5), 1)  # 60 s
        self.assertEqual(reading_minutes(0, 6), 2)  # 72 s rounds up


class R5Result(unittest.TestCase):
    def test_r5_rounds_up_with_a_minimum_of_one(self):
        self.assertEqual(reading_minutes(1, 0), 1)
        self.assertEqual(reading_minutes(231, 0), 2)
        self.assertEqual(reading_minutes(0, 0), 0)

    def test_r5_display(self):
        self.assertEqual(format_minutes(1), "1 min read")
        self.assertEqual(format_minutes(12), "12 min read")

    def test_r5_command_prints_the_estimate(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "post.md")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("word " * 500)
            output = io.StringIO()
            with contextlib.redirect_stdout(output):
                self.assertEqual(main([path]), 0)
            self.assertEqual(output.getvalue(), "3 min read\n")

    def test_r5_missing_file(self):
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            self.assertEqual(main(["no-such-file.md"]), 1)
        self.assertTrue(errors.getvalue().startswith("Can't read no-such-file.md: "))


if __name__ == "__main__":
    unittest.main()
