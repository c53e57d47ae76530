#!/usr/bin/env python3
"""Checks the runner's machine reports against their schemas.

Runs the sample suites and brain_split in the json and junit formats (and a
pretty run with XML_OUTPUT_FILE), in runs that between them write every kind
of line and element, and validates:

* every JSON event line with python3-jsonschema against
  docs/schemas/events.schema.json, noting which kind of the schema's oneOf
  each line is and which of its fields it carries;
* every JUnit document with `xmllint --schema` against docs/schemas/junit.xsd,
  noting which declared attribute, child element and enumerated value each
  document uses.

Every kind and field the JSON schema declares, and every attribute, element
and enumerated value the XML schema declares, must have been seen: a kind
added to the schema without a run that writes it, or a field the runner no
longer writes, fails here. A field the runner writes without the schema
declaring it fails validation. Finally, broken copies of real lines and
documents (an extra field, a missing one, a wrong type, ...) must fail.

--long-running instead runs a test past the runner's fixed long-running
period (a minute) and validates its timed-out line.
"""

import argparse
import copy
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

try:
    import jsonschema
except ImportError:
    sys.exit("FAIL: python3-jsonschema is missing (scripts/deps.sh test)")

XS = "{http://www.w3.org/2001/XMLSchema}"
UNSTABLE = ["-Z", "unstable-options"]
FAILED_STATUS = 101

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


# ------------------------------------------------------------------ the runs

# What SAMPLE_SUITE_HOSTILE_NAMES=1 adds: markup characters and a line feed
# in names, messages and output.
HOSTILE = {"SAMPLE_SUITE_HOSTILE_NAMES": "1"}
# slow::sleeps outlasts its critical limit: a time-limit failure.
OVER_TIME_LIMIT = {"SAMPLE_SUITE_SLEEP_MS": "200", "TESTRUN_TIME_INTEGRATION": "10,20"}
# Retries: the flaky tests and those failing every attempt, with messages,
# over a time limit, and leaking.
RETRIED = {"TESTRUN_RETRIES": "2"}
RETRIED_OVER_TIME = {"TESTRUN_RETRIES": "1", "REPEAT_SUITE_SLEEP_MS": "200", "TESTRUN_TIME_INTEGRATION": "10,20"}
RETRIED_LEAKS = {"TESTRUN_RETRIES": "1", "TESTRUN_LEAKS": "fail", "REPEAT_SUITE_LEAK": "1"}

# (what the run shows, program, arguments, extra environment, exit status).
# The format is added in front of the arguments.
JSON_RUNS = [
    ("sample listing", "sample_suite", ["--list"], {}, 0),
    ("sample listing with hostile names", "sample_suite", ["--list"], HOSTILE, 0),
    ("sample run: pass, fail, panics, ignored, output, times, shuffled", "sample_suite",
     ["--show-output", "--report-time", "--shuffle-seed", "7"], HOSTILE, FAILED_STATUS),
    ("sample run without timing or shown output", "sample_suite", [], {}, FAILED_STATUS),
    ("sample benchmarks, one with a throughput", "sample_suite", ["--bench"], {}, FAILED_STATUS),
    ("sample time-limit failure", "sample_suite", ["--ensure-time", "--exact", "slow::sleeps"],
     OVER_TIME_LIMIT, FAILED_STATUS),
    ("sample run of nothing", "sample_suite", ["--exact", "no such test"], {}, 0),
    ("registered listing", "registered_suite", ["--list"], {}, 0),
    ("registered run", "registered_suite", ["--include-ignored"], {}, FAILED_STATUS),
    ("registered benchmark without a throughput", "registered_suite", ["--bench", "bench::"], {}, 0),
    ("awkward names listing", "awkward_names_suite", ["--list"], {}, 0),
    ("awkward names run", "awkward_names_suite", ["--report-time"], {}, 0),
    ("timed-out warning and merged doctest times", "report_kinds_suite", [], {}, 0),
    ("brain_split listing", "brain_split", ["--list"], {}, 0),
    ("brain_split run", "brain_split", ["--report-time"], {}, 0),
    ("leaking tests, one passed and one failed", "leak_suite", [], {}, FAILED_STATUS),
    ("retries: flaky and failing tests, with messages", "repeat_suite",
     ["--report-time", "flaky", "retry::wrong"], RETRIED, FAILED_STATUS),
    ("retries over a time limit", "repeat_suite", ["--ensure-time", "retry::slow"], RETRIED_OVER_TIME,
     FAILED_STATUS),
    ("retries of leaking tests", "repeat_suite", ["retry::leaks"], RETRIED_LEAKS, FAILED_STATUS),
    ("a flaky test passes the run", "repeat_suite", ["--exact", "flaky::second attempt passes"],
     {"TESTRUN_RETRIES": "1"}, 0),
    ("stress run with a failure rate and an attached duration", "repeat_suite", ["rate", "timing"],
     {"TESTRUN_STRESS": "50"}, FAILED_STATUS),
]

JUNIT_RUNS = [
    ("sample run: pass, fail, panics, ignored, shown output, times", "sample_suite",
     ["--show-output", "--report-time"], HOSTILE, FAILED_STATUS),
    ("sample run without shown output", "sample_suite", ["--include-ignored"], {}, FAILED_STATUS),
    ("sample benchmarks", "sample_suite", ["--bench"], {}, FAILED_STATUS),
    ("sample time-limit failure", "sample_suite", ["--ensure-time", "--exact", "slow::sleeps"],
     OVER_TIME_LIMIT, FAILED_STATUS),
    ("sample run of nothing", "sample_suite", ["--exact", "no such test"], {}, 0),
    ("registered run with a benchmark", "registered_suite", ["--include-ignored", "--bench"], {}, 0),
    ("awkward names run (unit, doctest and integration names)", "awkward_names_suite", [], {}, 0),
    ("merged doctest times", "report_kinds_suite", [], {}, 0),
    ("brain_split run", "brain_split", [], {}, 0),
    ("leaking tests, one passed and one failed", "leak_suite", [], {}, FAILED_STATUS),
    ("retries: flaky and failing tests, with messages", "repeat_suite", ["flaky", "retry::wrong"], RETRIED,
     FAILED_STATUS),
    ("retries over a time limit", "repeat_suite", ["--ensure-time", "retry::slow"], RETRIED_OVER_TIME,
     FAILED_STATUS),
    ("retries of leaking tests", "repeat_suite", ["retry::leaks"], RETRIED_LEAKS, FAILED_STATUS),
    ("stress run", "repeat_suite", ["rate"], {"TESTRUN_STRESS": "20"}, FAILED_STATUS),
]

# Pretty runs whose JUnit copy goes to XML_OUTPUT_FILE.
XML_FILE_RUNS = [
    ("sample run", "sample_suite", [], HOSTILE, FAILED_STATUS),
]


def run(programs, program, args, env_extra, status, what):
    # The runs' own switches decide; nothing inherited may shape them.
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("TESTRUN_", "SAMPLE_SUITE_", "REPEAT_SUITE_")) and name != "XML_OUTPUT_FILE"}
    env.update(env_extra, TESTRUN_UNSTABLE="1")
    done = subprocess.run([programs[program]] + args, env=env, capture_output=True, timeout=240)
    if done.returncode != status:
        fail(f"{what}: exit status {done.returncode}, expected {status}\n"
             f"{done.stderr.decode('utf-8', 'replace')}")
    if not done.stdout.endswith(b"\n"):
        fail(f"{what}: the output does not end with a line feed")
    return done.stdout


# ------------------------------------------------------------- JSON schema

class EventSchema:
    def __init__(self, path):
        with open(path, encoding="utf-8") as file:
            self.schema = json.load(file)
        jsonschema.Draft202012Validator.check_schema(self.schema)
        self.validator = jsonschema.Draft202012Validator(self.schema)
        # The kinds are what the top-level oneOf offers.
        self.kinds = {}
        for choice in self.schema["oneOf"]:
            name = choice["$ref"].rsplit("/", 1)[1]
            kind = self.schema["$defs"]["kinds"][name]
            self.kinds[name] = {
                "fields": set(kind["properties"]),
                "validator": jsonschema.Draft202012Validator(
                    {"$ref": choice["$ref"], "$defs": self.schema["$defs"]}),
            }
        self.seen_fields = {name: set() for name in self.kinds}
        self.samples = {}

    def errors(self, line):
        return [error.message for error in self.validator.iter_errors(line)]

    def kind_of(self, line):
        matches = [name for name, kind in self.kinds.items() if kind["validator"].is_valid(line)]
        return matches[0] if len(matches) == 1 else None

    def check_output(self, output, what):
        lines = output.decode("utf-8").split("\n")[:-1]
        if not lines:
            fail(f"{what}: no JSON line")
        for text in lines:
            try:
                line = json.loads(text)
            except json.JSONDecodeError as error:
                fail(f"{what}: not JSON ({error}): {text}")
                continue
            problems = self.errors(line)
            if problems:
                fail(f"{what}: {text}\n  " + "\n  ".join(problems))
                continue
            kind = self.kind_of(line)
            self.seen_fields[kind].update(line)
            self.samples.setdefault(kind, line)
        return lines

    def check_coverage(self):
        for name, kind in self.kinds.items():
            if name not in self.samples:
                fail(f"no run wrote a JSON line of kind {name}")
            elif self.seen_fields[name] != kind["fields"]:
                missing = sorted(kind["fields"] - self.seen_fields[name])
                fail(f"no run wrote the fields {missing} of JSON kind {name}")


def wrong_type(value):
    """A value of another JSON type than `value`."""
    if isinstance(value, bool):
        return "true"
    if isinstance(value, (int, float)):
        return str(value)
    return 1


def json_mutations(schema):
    """Broken copies of a real line of every kind: (what, line)."""
    for kind, sample in sorted(schema.samples.items()):
        extra = dict(sample, unexpected=True)
        yield f"{kind} with an extra field", extra
        required = schema.schema["$defs"]["kinds"][kind]["required"]
        for field in required:
            missing = {key: value for key, value in sample.items() if key != field}
            yield f"{kind} without {field}", missing
        for field, value in sample.items():
            yield f"{kind} with {field} of the wrong type", dict(sample, **{field: wrong_type(value)})
            if isinstance(value, int) and not isinstance(value, bool):
                yield f"{kind} with a negative {field}", dict(sample, **{field: -1})
        yield f"{kind} with an unknown type", dict(sample, type="tests")
    # Combinations each field allows on its own but the runner never writes.
    fixed = [
        ("test_failed", "a failed test with both a message and a reason",
         {"message": "boom", "reason": "time limit exceeded"}),
        ("test_failed", "a failed test with another reason", {"reason": "crashed"}),
        ("test_ignored", "an ignored test with output", {"stdout": "hello\n"}),
        ("suite_ok", "a run that failed but says ok", {"failed": 1}),
        ("suite_failed", "a run that says failed with no failure", {"failed": 0}),
        ("bench", "a benchmark with a zero throughput", {"mib_per_second": 0}),
        ("test_ok", "a passed test whose name is a number", {"name": 1.5}),
        ("suite_started", "a run start with a fractional count", {"test_count": 2.5}),
    ]
    for kind, what, change in fixed:
        if kind in schema.samples:
            yield what, dict(copy.deepcopy(schema.samples[kind]), **change)
    yield "a line that is not an object", ["suite", "started"]
    yield "an empty object", {}


def check_json_mutations(schema):
    count = 0
    for what, line in json_mutations(schema):
        count += 1
        if schema.validator.is_valid(line):
            fail(f"the JSON schema accepts {what}: {json.dumps(line)}")
    return count


# -------------------------------------------------------------- XML schema

class JunitSchema:
    def __init__(self, path, scratch):
        self.path = path
        self.scratch = scratch
        tree = ElementTree.parse(path)
        root = tree.getroot()
        self.types = {node.get("name"): node for node in root.findall(XS + "complexType")}
        self.simple = {node.get("name"): node for node in root.findall(XS + "simpleType")}
        self.globals = {node.get("name"): node for node in root.findall(XS + "element")}
        self.declared = set()
        for name, node in self.globals.items():
            self._declare(node, name)
        self.seen = set()
        self.samples = []

    def _complex_type(self, element_decl):
        inline = element_decl.find(XS + "complexType")
        return inline if inline is not None else self.types.get(element_decl.get("type"))

    def _children(self, complex_type):
        return {node.get("name"): node for node in complex_type.findall(f"{XS}sequence/{XS}element")}

    def _attributes(self, complex_type):
        return {node.get("name"): node for node in complex_type.findall(XS + "attribute")}

    def _enumeration(self, attribute_decl):
        simple = self.simple.get(attribute_decl.get("type"))
        if simple is None:
            return []
        return [node.get("value") for node in simple.iter(XS + "enumeration")]

    def _declare(self, element_decl, path):
        """Every element path, attribute and enumerated value under `path`."""
        self.declared.add(path)
        complex_type = self._complex_type(element_decl)
        if complex_type is None:
            return
        for name, attribute in self._attributes(complex_type).items():
            self.declared.add(f"{path}@{name}")
            for value in self._enumeration(attribute):
                self.declared.add(f"{path}@{name}={value}")
        for name, child in self._children(complex_type).items():
            self._declare(child, f"{path}/{name}")

    def _note(self, element, element_decl, path):
        self.seen.add(path)
        complex_type = self._complex_type(element_decl)
        if complex_type is None:
            return
        attributes = self._attributes(complex_type)
        for name, value in element.attrib.items():
            self.seen.add(f"{path}@{name}")
            if name in attributes and value in self._enumeration(attributes[name]):
                self.seen.add(f"{path}@{name}={value}")
        children = self._children(complex_type)
        for child in element:
            if child.tag in children:
                self._note(child, children[child.tag], f"{path}/{child.tag}")

    def validate(self, document):
        """xmllint's verdict on `document` (bytes): (valid, well_formed, what it said)."""
        path = os.path.join(self.scratch, "document.xml")
        with open(path, "wb") as file:
            file.write(document)
        well_formed = subprocess.run(["xmllint", "--noout", path], capture_output=True).returncode == 0
        checked = subprocess.run(["xmllint", "--noout", "--schema", self.path, path], capture_output=True)
        return checked.returncode == 0, well_formed, checked.stderr.decode("utf-8", "replace")

    def check_output(self, output, what):
        documents = output.split(b"\n")[:-1]
        if not documents:
            fail(f"{what}: no document")
        for document in documents:
            valid, _, said = self.validate(document)
            if not valid:
                fail(f"{what}: the document does not match junit.xsd\n{said}\n{document[:2000]!r}")
                continue
            root = ElementTree.fromstring(document)
            self._note(root, self.globals[root.tag], root.tag)
            self.samples.append(document)

    def check_coverage(self):
        for item in sorted(self.declared - self.seen):
            fail(f"no JUnit document used {item}, which junit.xsd declares")


# (what, pattern, replacement): each applied once to a real document that
# holds the pattern; the result stays well-formed XML but breaks the schema.
XML_MUTATIONS = [
    ("an extra attribute on a test case", rb"<testcase ", b'<testcase flaky="true" '),
    ("an extra attribute on the suite", rb'<testsuite name="test"', b'<testsuite hostname="h" name="test"'),
    ("a test case without its time", rb'(<testcase [^>]*?) time="[^"]*"', rb"\1"),
    ("a test case without its name", rb'(<testcase classname="[^"]*") name="[^"]*"', rb"\1"),
    ("a suite without its test count", rb' tests="[0-9]+"', b""),
    ("a suite without its failure count", rb' failures="[0-9]+"', b""),
    ("a time that is not a number", rb'time="[^"]*"', b'time="fast"'),
    ("a time with an exponent", rb'time="[^"]*"', b'time="1e-3"'),
    ("a time with a trailing zero", rb'time="[^"]*"', b'time="0.50"'),
    ("a negative failure count", rb'failures="[0-9]+"', b'failures="-1"'),
    ("a count with a leading zero", rb'skipped="[0-9]+"', b'skipped="01"'),
    ("errors other than zero", rb'errors="0"', b'errors="2"'),
    ("another suite name", rb'<testsuite name="test"', b'<testsuite name="mine"'),
    ("an unknown failure type", rb'type="assert"', b'type="crash"'),
    ("a failure without its type", rb'<failure( message="[^"]*")? type="[^"]*"', rb"<failure\1"),
    ("an unknown element in the suite", rb"<system-out/><system-err/>", b"<properties/><system-out/><system-err/>"),
    ("a suite without system-err", rb"<system-err/>", b""),
    ("text in the suite's output", rb"<system-out/><system-err/>", b"<system-out>x</system-out><system-err/>"),
    ("an element inside a failure", rb'<failure type="assert"/>', b'<failure type="assert"><x/></failure>'),
    ("two failures in a test case", rb'<failure type="assert"/>', b'<failure type="assert"/><failure type="assert"/>'),
    ("output before the failure", rb'(<failure type="assert"/>)(<system-out>.*?</system-out>)', rb"\2\1"),
    ("a second suite", rb"</testsuite></testsuites>",
     b'</testsuite><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="0" skipped="0">'
     b"<system-out/><system-err/></testsuite></testsuites>"),
    ("another root element", rb"<testsuites>(.*)</testsuites>", rb"<testrun>\1</testrun>"),
    ("merged times without the compilation time", rb' compilation_time="[^"]*"', b""),
    ("merged times with an extra attribute", rb"<report ", b'<report build="1" '),
]


def check_xml_mutations(schema):
    count = 0
    for what, pattern, replacement in XML_MUTATIONS:
        source = next((doc for doc in schema.samples if re.search(pattern, doc, re.S)), None)
        if source is None:
            fail(f"no JUnit document to break with {what}")
            continue
        broken = re.sub(pattern, replacement, source, count=1, flags=re.S)
        valid, well_formed, _ = schema.validate(broken)
        count += 1
        if not well_formed:
            fail(f"{what}: the broken document is not even well-formed, so it shows nothing")
        elif valid:
            fail(f"junit.xsd accepts {what}: {broken[:600]!r}")
    return count


# ---------------------------------------------------------------------- main

def check_long_running(programs, events):
    what = "a test past the long-running period"
    output = run(programs, "sample_suite", UNSTABLE + ["--format", "json", "--exact", "slow::sleeps"],
                 {"SAMPLE_SUITE_SLEEP_MS": "61500"}, 0, what)
    events.check_output(output, what)
    if "test_timeout" not in events.samples:
        fail(f"{what}: no timed-out line")
    elif events.samples["test_timeout"]["name"] != "slow::sleeps":
        fail(f"{what}: the timed-out line names {events.samples['test_timeout']['name']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--schemas", required=True, help="the folder of the schemas")
    parser.add_argument("--long-running", action="store_true",
                        help="only the timed-out line of a test that runs past a minute")
    for program in ("sample-suite", "registered-suite", "awkward-names-suite", "report-kinds-suite",
                    "brain-split", "leak-suite", "repeat-suite"):
        parser.add_argument("--" + program, required=True)
    options = parser.parse_args()
    programs = {
        "sample_suite": options.sample_suite,
        "registered_suite": options.registered_suite,
        "awkward_names_suite": options.awkward_names_suite,
        "report_kinds_suite": options.report_kinds_suite,
        "brain_split": options.brain_split,
        "leak_suite": options.leak_suite,
        "repeat_suite": options.repeat_suite,
    }
    try:
        subprocess.run(["xmllint", "--version"], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        sys.exit("FAIL: xmllint is missing (libxml2-utils, scripts/deps.sh test)")

    events = EventSchema(os.path.join(options.schemas, "events.schema.json"))
    if options.long_running:
        check_long_running(programs, events)
        return report()

    for what, program, args, env, status in JSON_RUNS:
        output = run(programs, program, UNSTABLE + ["--format", "json"] + args, env, status, what)
        events.check_output(output, f"json: {what}")
    events.check_coverage()
    json_broken = check_json_mutations(events)

    with tempfile.TemporaryDirectory() as scratch:
        junit = JunitSchema(os.path.join(options.schemas, "junit.xsd"), scratch)
        for what, program, args, env, status in JUNIT_RUNS:
            output = run(programs, program, UNSTABLE + ["--format", "junit"] + args, env, status, what)
            junit.check_output(output, f"junit: {what}")
        for what, program, args, env, status in XML_FILE_RUNS:
            xml_file = os.path.join(scratch, "xml_output_file.xml")
            run(programs, program, args, dict(env, XML_OUTPUT_FILE=xml_file), status, what)
            with open(xml_file, "rb") as file:
                junit.check_output(file.read(), f"XML_OUTPUT_FILE: {what}")
        junit.check_coverage()
        xml_broken = check_xml_mutations(junit)

    print(f"JSON: {len(events.kinds)} kinds declared, {json_broken} broken lines checked; "
          f"JUnit: {len(junit.declared)} declared items, {xml_broken} broken documents checked")
    return report()


def report():
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        return 1
    print("all reports match their schemas")
    return 0


if __name__ == "__main__":
    sys.exit(main())
