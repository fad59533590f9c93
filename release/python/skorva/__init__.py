"""skorva-pack, the packer of Skorva's self-extracting Windows launchers, for this machine."""
import os
from pathlib import Path

__version__ = "@VERSION@"


def binary_path() -> str:
    """The skorva-pack executable that this wheel carries."""
    name = "skorva-pack.exe" if os.name == "nt" else "skorva-pack"
    return str(Path(__file__).resolve().parent / "bin" / name)
