"""Estimate the reading time of Markdown text. See REQUIREMENTS.md."""

from .core import DEFAULT_WPM, count_words, estimate, format_minutes, reading_minutes

__all__ = ["DEFAULT_WPM", "count_words", "estimate", "format_minutes", "reading_minutes"]
