"""The rules of REQUIREMENTS.md, one function per idea."""

from __future__ import annotations

import math
import re
from dataclasses import dataclass

DEFAULT_WPM = 230  # R3
MIN_WPM, MAX_WPM = 100, 1000  # R3
SECONDS_PER_IMAGE = 12  # R4

# R1: letters or digits, joined by an apostrophe or hyphen between two of them.
_WORD = re.compile(r"[^\W_]+(?:['’-][^\W_]+)*")
# R2: images first (they look like links with a leading "!"), then links.
_IMAGE = re.compile(r"!\[[^\]]*\]\([^)]*\)")
_LINK = re.compile(r"\[([^\]]*)\]\([^)]*\)")


@dataclass(frozen=True)
class Estimate:
    words: int
    images: int
    minutes: int


def readable_text(markdown: str) -> tuple[str, int]:
    """The text that is read (R2) and the number of images (R4)."""
    kept = []
    in_fence = False
    for line in markdown.splitlines():
        if line.lstrip().startswith("```"):
            in_fence = not in_fence
            continue
        if not in_fence:
            kept.append(line)
    text = "\n".join(kept)
    images = len(_IMAGE.findall(text))
    text = _IMAGE.sub(" ", text)
    text = _LINK.sub(r"\1", text)
    return text, images


def count_words(text: str) -> int:
    """R1."""
    return len(_WORD.findall(text))


def reading_minutes(words: int, images: int, wpm: int = DEFAULT_WPM) -> int:
    """R3, R4 and R5: whole minutes, rounded up."""
    if not MIN_WPM <= wpm <= MAX_WPM:
        raise ValueError(f"Reading speed must be between {MIN_WPM} and {MAX_WPM} words per minute, not {wpm}.")
    if words == 0 and images == 0:
        return 0
    seconds = words / wpm * 60 + images * SECONDS_PER_IMAGE
    return max(1, math.ceil(seconds / 60))


def estimate(markdown: str, wpm: int = DEFAULT_WPM) -> Estimate:
    text, images = readable_text(markdown)
    words = count_words(text)
    return Estimate(words=words, images=images, minutes=reading_minutes(words, images, wpm))


def format_minutes(minutes: int) -> str:
    """R5."""
    return f"{minutes} min read"
