#!/usr/bin/env python3
"""Helpers of the report-stream tests that need Debian's validators or the
resource usage of a finished run.

  report_tools.py json-schema SCHEMA FILE
      validates every line of FILE as one event of SCHEMA (JSON Schema
      2020-12, python3-jsonschema); prints "valid N" for N lines.
  report_tools.py peak-memory OUT PROGRAM ARG...
      runs PROGRAM with its standard output in the file OUT and its standard
      error read (and dropped) as it comes, then prints the exit status, the
      bytes that reached standard error, and the peak resident size in KiB
      of the run's process tree (every process it reaped included).
"""

import json
import resource
import subprocess
import sys


def json_schema(schema_path, path):
    import jsonschema

    with open(schema_path, encoding="utf-8") as schema_file:
        validator = jsonschema.Draft202012Validator(json.load(schema_file))
    count = 0
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            try:
                validator.validate(json.loads(line))
            except (ValueError, jsonschema.ValidationError) as error:
                sys.exit(f"line {number} is not a valid event: {error}\n{line}")
            count += 1
    print(f"valid {count}")


def peak_memory(out_path, command):
    with open(out_path, "wb") as out:
        run = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
        received = 0
        while chunk := run.stderr.read(1 << 16):
            received += len(chunk)
        run.wait()
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"{run.returncode} {received} {peak}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "json-schema":
        json_schema(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "peak-memory":
        peak_memory(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
