"""The skorva-pack command and `python -m skorva`: the bundled binary with these arguments."""
import os
import subprocess
import sys

from skorva import binary_path


def main() -> None:
    program = binary_path()
    arguments = [program] + sys.argv[1:]
    if os.name != "nt":
        # The packer takes this process's place: streams, signals and exit status are its own.
        os.execv(program, arguments)
    # Windows has no exec: the packer runs as a child and its exit status is passed on. Ctrl+C
    # reaches the packer too, through the console; its exit status is still the answer.
    with subprocess.Popen(arguments) as packer:
        while True:
            try:
                sys.exit(packer.wait())
            except KeyboardInterrupt:
                continue


if __name__ == "__main__":
    main()
