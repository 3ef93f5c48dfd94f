"""Quarvel's Python side: the runner of external operators (external_runner)."""
