"""python3 -m readtime FILE [--wpm N] — R5."""

from __future__ import annotations

import argparse
import sys

from .core import DEFAULT_WPM, estimate, format_minutes


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="readtime", description="Estimate the reading time of a Markdown file.")
    parser.add_argument("file")
    parser.add_argument("--wpm", type=int, default=DEFAULT_WPM, help="reading speed in words per minute")
    args = parser.parse_args(argv)
    try:
        with open(args.file, encoding="utf-8") as handle:
            markdown = handle.read()
    except OSError as error:
        print(f"Can't read {args.file}: {error.strerror}", file=sys.stderr)
        return 1
    try:
        result = estimate(markdown, args.wpm)
    except ValueError as error:
        print(error, file=sys.stderr)
        return 2
    print(format_minutes(result.minutes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
