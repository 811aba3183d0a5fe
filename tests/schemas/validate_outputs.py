#!/usr/bin/python3
"""The JSON that scripts read from the programs, checked against the schemas in schemas/.

    validate_outputs.py SOURCE_DIR [TestCase ...]

SOURCE_DIR is the project's folder (schemas/ and examples/ are read from it); KELVANO_BIN_DIR
names the folder of the built kelvano and brannock. The test cases are SchemaTests (the schemas
themselves, and a table of lines they must take and refuse), CheckOutputTests (`check --json`)
and PlanOutputTests (`plan check --json`, `plan apply --json`, with and without --dry-run).
Exits 0 when all pass, 1 when one fails.
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest

try:
    from jsonschema import Draft202012Validator
except ImportError:
    sys.exit("The schemas are checked with python3-jsonschema, which is not installed: "
             "run ./dev setup.")

SOURCE_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(os.path.dirname(__file__), "..", ".."))
BIN_DIR = os.environ.get("KELVANO_BIN_DIR", os.path.join(SOURCE_DIR, "build", "bin"))
COMMAND_TIMEOUT = 240  # seconds; a real plan apply on a demo Mac takes a few seconds


def load_schema(name):
    with open(os.path.join(SOURCE_DIR, "schemas", name), encoding="utf-8") as file:
        return json.load(file)


def validator(name):
    return Draft202012Validator(load_schema(name))


def reasons(error):
    """The errors that say why: for a line that is none of the oneOf's shapes, the errors of the
    shape its "type" names, not "is not valid under any of the given schemas"."""
    if error.validator != "oneOf" or not error.context:
        return [error]
    branches = {}
    for inner in error.context:
        branches.setdefault(inner.relative_schema_path[0], []).append(inner)
    for inner_errors in branches.values():
        if not any(list(inner.relative_path) == ["type"] for inner in inner_errors):
            return [reason for inner in inner_errors for reason in reasons(inner)]
    return [error]


def problems(schema_validator, instance):
    """Each way `instance` breaks the schema, as "where: what", or an empty list."""
    return sorted(f"{reason.json_path}: {reason.message}"
                  for error in schema_validator.iter_errors(instance) for reason in reasons(error))


def run(program, *arguments, environment=None):
    return subprocess.run([os.path.join(BIN_DIR, program), *arguments], capture_output=True,
                          text=True, timeout=COMMAND_TIMEOUT,
                          env={**os.environ, **(environment or {})})


def described(result):
    return (f"`{' '.join(result.args)}` exited {result.returncode}\n"
            f"--- standard output\n{result.stdout}--- standard error\n{result.stderr}")


def make_demo_mac(folder):
    result = run("kelvano", "demo-mac", folder)
    if result.returncode != 0:
        raise AssertionError("could not make a demo Mac: " + described(result))


# The lines of the plan commands as they are documented: each must be taken as it stands.
ITEM_CHANGED = {
    "schemaVersion": 1, "type": "item", "id": "homebrew", "title": "Homebrew",
    "status": "changed", "reason": "Installed Homebrew.", "changes": ["Install Homebrew"],
    "durationSeconds": 3.2, "journalIds": [4, 5]}
ITEM_WOULD_CHANGE = {
    "schemaVersion": 1, "type": "item", "id": "skill:tidy", "title": "The tidy skill",
    "status": "wouldChange", "reason": "The skill is not installed.",
    "changes": ["Install the tidy skill"], "durationSeconds": 0.1, "journalIds": []}
SUMMARY_APPLY = {
    "schemaVersion": 1, "type": "summary", "command": "apply", "product": "claude",
    "dryRun": False, "changed": True, "failed": False,
    "counts": {"unchanged": 3, "changed": 2, "failed": 0, "skipped": 0, "wouldChange": 0},
    "exitCode": 0, "durationSeconds": 12.5}
SUMMARY_CHECK = {
    **SUMMARY_APPLY, "command": "check", "product": "java", "changed": True, "exitCode": 1,
    "counts": {"unchanged": 1, "changed": 0, "failed": 0, "skipped": 0, "wouldChange": 1}}
ERROR = {"schemaVersion": 1, "type": "error",
         "message": 'plan.toml:4:9: unknown key "colour"', "exitCode": 2}


def changed(line, **fields):
    """`line` with `fields` set, a field given as None removed."""
    result = copy.deepcopy(line)
    for name, value in fields.items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    return result


# (what it shows, schema, line, None when the schema takes the line, or else what its refusal names)
PLAN_LINE_TABLE = [
    ("a changed item", "plan-apply", ITEM_CHANGED, None),
    ("a previewed item", "plan-apply", ITEM_WOULD_CHANGE, None),
    ("a previewed item in plan check", "plan-check", ITEM_WOULD_CHANGE, None),
    ("an apply summary", "plan-apply", SUMMARY_APPLY, None),
    ("a check summary", "plan-check", SUMMARY_CHECK, None),
    ("a bad plan", "plan-apply", ERROR, None),
    ("a bad plan in plan check", "plan-check", ERROR, None),
    ("a failed item with its program's exit code", "plan-apply",
     changed(ITEM_CHANGED, status="failed", reason="brew exited 1.", exitCode=1), None),
    ("a Mac that could not be had", "plan-check", changed(ERROR, exitCode=1), None),
    ("a stopped apply", "plan-apply",
     changed(SUMMARY_APPLY, failed=True, exitCode=130,
             counts={**SUMMARY_APPLY["counts"], "failed": 1}), None),
    ("a skipped item", "plan-apply",
     changed(ITEM_CHANGED, status="skipped", changes=[], journalIds=[]), None),

    ("a status that is not one of the five", "plan-apply", changed(ITEM_CHANGED, status="done"),
     "$.status: 'done' is not one of"),
    ("an item without its id", "plan-apply", changed(ITEM_CHANGED, id=None),
     "'id' is a required property"),
    ("an item without journalIds", "plan-apply", changed(ITEM_CHANGED, journalIds=None),
     "'journalIds' is a required property"),
    ("an id with a space in it", "plan-apply", changed(ITEM_CHANGED, id="home brew"),
     "$.id: 'home brew' does not match"),
    ("a field the contract does not have", "plan-apply", changed(ITEM_CHANGED, colour="red"),
     "('colour' was unexpected)"),
    ("a journal number that is not a whole number", "plan-apply",
     changed(ITEM_CHANGED, journalIds=["4"]), "$.journalIds[0]: '4' is not of type 'integer'"),
    ("a negative duration", "plan-apply", changed(ITEM_CHANGED, durationSeconds=-1),
     "$.durationSeconds: -1 is less than the minimum of 0"),
    ("an exit code on an item that did not fail", "plan-apply",
     changed(ITEM_CHANGED, exitCode=0), "$.status: 'failed' was expected"),
    ("changes listed for an unchanged item", "plan-apply",
     changed(ITEM_CHANGED, status="unchanged", journalIds=[]),
     "$.changes: ['Install Homebrew'] is too long"),
    ("journal numbers for a preview", "plan-apply", changed(ITEM_WOULD_CHANGE, journalIds=[3]),
     "$.journalIds: [3] is too long"),
    ("a changed item in plan check", "plan-check", ITEM_CHANGED,
     "$.status: 'changed' is not one of"),
    ("journal numbers in plan check", "plan-check", changed(ITEM_WOULD_CHANGE, journalIds=[1]),
     "$.journalIds: [1] is too long"),
    ("another schema version", "plan-apply", changed(ITEM_CHANGED, schemaVersion=2),
     "$.schemaVersion: 1 was expected"),
    ("a line without schemaVersion", "plan-apply", changed(SUMMARY_APPLY, schemaVersion=None),
     "'schemaVersion' is a required property"),
    ("a type that is not item, summary or error", "plan-apply",
     changed(ITEM_CHANGED, type="progress"), "$.type: 'progress' is not one of"),
    ("an item line typed as a summary", "plan-apply", changed(ITEM_CHANGED, type="summary"),
     "'counts' is a required property"),
    ("a check summary in plan apply", "plan-apply", SUMMARY_CHECK,
     "$.command: 'apply' was expected"),
    ("an apply summary in plan check", "plan-check", SUMMARY_APPLY,
     "$.command: 'check' was expected"),
    ("a product that is neither", "plan-apply", changed(SUMMARY_APPLY, product="python"),
     "$.product: 'python' is not one of"),
    ("counts without wouldChange", "plan-apply",
     changed(SUMMARY_APPLY, counts={"unchanged": 3, "changed": 2, "failed": 0, "skipped": 0}),
     "$.counts: 'wouldChange' is a required property"),
    ("a summary exit code of 2", "plan-apply", changed(SUMMARY_APPLY, exitCode=2),
     "$.exitCode: 2 is not one of"),
    ("a stopped plan check", "plan-check", changed(SUMMARY_CHECK, exitCode=130),
     "$.exitCode: 130 is not one of"),
    ("a plan check that changed something", "plan-check",
     changed(SUMMARY_CHECK, counts={**SUMMARY_CHECK["counts"], "changed": 1}),
     "$.counts.changed: 0 was expected"),
    ("a dry run in plan check", "plan-check", changed(SUMMARY_CHECK, dryRun=True),
     "$.dryRun: False was expected"),
    ("an error line with exit code 0", "plan-apply", changed(ERROR, exitCode=0),
     "$.exitCode: 0 is not one of"),
    ("an error line without its message", "plan-check", changed(ERROR, message=None),
     "'message' is a required property"),
]


class SchemaTests(unittest.TestCase):
    def assert_refusal(self, schema_validator, instance, refusal):
        """The schema takes `instance` (refusal None), or refuses it for the reason named."""
        found = problems(schema_validator, instance)
        if refusal is None:
            self.assertEqual(found, [])
        else:
            self.assertTrue(any(refusal in problem for problem in found),
                            f"expected a refusal naming {refusal!r}, got {found}")

    def test_each_schema_is_a_valid_schema_that_says_what_it_is(self):
        for name in ("check.schema.json", "plan-check.schema.json", "plan-apply.schema.json"):
            with self.subTest(schema=name):
                schema = load_schema(name)
                Draft202012Validator.check_schema(schema)
                self.assertEqual(schema["$schema"], "https://json-schema.org/draft/2020-12/schema")
                for key in ("$id", "title", "description"):
                    self.assertTrue(schema.get(key), f"{name} has no {key}")

    def test_plan_lines_are_taken_or_refused(self):
        validators = {name: validator(name + ".schema.json")
                      for name in ("plan-check", "plan-apply")}
        for what, schema, line, refusal in PLAN_LINE_TABLE:
            with self.subTest(what):
                self.assert_refusal(validators[schema], line, refusal)

    def test_check_reports_are_taken_or_refused(self):
        check = validator("check.schema.json")
        result = run("kelvano", "check", "--json", "--demo")
        report = json.loads(result.stdout)
        self.assertEqual(problems(check, report), [], described(result))

        def edited(edit):
            copied = copy.deepcopy(report)
            edit(copied)
            return copied

        sdkman_jdk = {"version": "21.0.1", "vendor": "Eclipse Adoptium", "architecture": "",
                      "path": "/Users/ada/.sdkman/candidates/java/21.0.1-tem",
                      "manager": "sdkman", "managerVersion": "21.0.1-tem"}

        def add_jdk(jdk):
            return lambda r: r["profile"]["javaState"]["installedJDKs"].append(jdk)

        def first_action(r):
            return next(step for step in r["workflow"] if step["actions"])["actions"][0]

        # (what it shows, the edit, None when the schema takes it, or else what its refusal names)
        table = [
            ("a JDK that SDKMAN installed", add_jdk(sdkman_jdk), None),
            ("a login shell of another kind",
             lambda r: r["profile"].update(shell="other:nu"), None),
            ("a blocked domain", lambda r: r["workflow"][0].update(classification="blocked"), None),
            ("no Claude Code to ask", lambda r: r["probes"].update(versionOutput=None,
                                                                   versionExitCode=None), None),

            ("a JDK manager without its name for the JDK",
             add_jdk({k: v for k, v in sdkman_jdk.items() if k != "managerVersion"}),
             "'managerVersion' is a dependency of 'manager'"),
            ("an unknown JDK manager", add_jdk({**sdkman_jdk, "manager": "jabba"}),
             "$.profile.javaState.installedJDKs[0].manager: 'jabba' is not one of"),
            ("no schemaVersion", lambda r: r.pop("schemaVersion"),
             "'schemaVersion' is a required property"),
            ("another schemaVersion", lambda r: r.update(schemaVersion=2),
             "$.schemaVersion: 1 was expected"),
            ("no probes", lambda r: r.pop("probes"), "'probes' is a required property"),
            ("a field this version does not print", lambda r: r["java"].update(vendor="x"),
             "('vendor' was unexpected)"),
            ("a classification that is not one of the four",
             lambda r: r["workflow"][0].update(classification="done"),
             "$.workflow[0].classification: 'done' is not one of"),
            ("a placement that is not one of the three",
             lambda r: r["workflow"][0].update(placement="later"),
             "$.workflow[0].placement: 'later' is not one of"),
            ("a verify policy that is not one of the two",
             lambda r: first_action(r).update(verifyPolicy="trust"), "'trust' is not one of"),
            ("a Java verdict that is not one of the six",
             lambda r: r["java"].update(diagnosis="D5_Other"),
             "$.java.diagnosis: 'D5_Other' is not one of"),
            ("a language found with no words for it",
             lambda r: r["languages"][0].update(detection="ours", statusText=None),
             "$.languages[0].statusText: None is not of type 'string'"),
            ("a language not found with words for it",
             lambda r: r["languages"][1].update(detection="notFound", statusText="found"),
             "$.languages[1].statusText: 'found' is not of type 'null'"),
            ("a missing Homebrew given as an empty path",
             lambda r: r["profile"].update(homebrewPrefix=""),
             "$.profile.homebrewPrefix: '' is too short"),
            ("an AI tool flag that is not true or false",
             lambda r: r["profile"]["aiTooling"].update(cursor="yes"),
             "$.profile.aiTooling.cursor: 'yes' is not of type 'boolean'"),
            ("macOS without its patch version",
             lambda r: r["profile"].update(macosVersion=[14, 6]),
             "$.profile.macosVersion: [14, 6] is too short"),
            ("a shell given as an empty other", lambda r: r["profile"].update(shell="other:"),
             "$.profile.shell: 'other:' does not match"),
            ("a Claude Code exit code as text", lambda r: r["probes"].update(versionExitCode="0"),
             "$.probes.versionExitCode: '0' is not of type 'integer', 'null'"),
        ]
        for what, edit, refusal in table:
            with self.subTest(what):
                self.assert_refusal(check, edited(edit), refusal)


class CheckOutputTests(unittest.TestCase):
    """`check --json` of both programs, on Macs in several states, is what its schema says."""

    @classmethod
    def setUpClass(cls):
        cls.check = validator("check.schema.json")

    def assert_check_report(self, program, *where):
        result = run(program, "check", "--json", *where)
        self.assertIn(result.returncode, (0, 1), described(result))
        pairs = json.loads(result.stdout, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual(pairs[0], ("schemaVersion", 1),
                         "schemaVersion is not the first field: " + described(result))
        report = json.loads(result.stdout)
        self.assertEqual(problems(self.check, report), [], described(result))
        return report

    def test_the_demo_mac(self):
        for program in ("kelvano", "brannock"):
            with self.subTest(program):
                self.assert_check_report(program, "--demo")

    def test_a_mac_with_a_jdk(self):
        with tempfile.TemporaryDirectory() as folder:
            make_demo_mac(folder)
            installed = run("brannock", "apply", "brew:temurin@25", "--root", folder)
            self.assertEqual(installed.returncode, 0, described(installed))
            for program in ("kelvano", "brannock"):
                with self.subTest(program):
                    report = self.assert_check_report(program, "--root", folder)
                    self.assertNotEqual(report["profile"]["javaState"]["installedJDKs"], [])

    def test_a_root_with_nothing_in_it(self):
        # Nothing to find: the fields that can be null are.
        with tempfile.TemporaryDirectory() as folder:
            for program in ("kelvano", "brannock"):
                with self.subTest(program):
                    report = self.assert_check_report(program, "--root", folder)
                    self.assertIsNone(report["profile"]["homebrewPrefix"])


# The keys the example plans take from the environment (they reach only the demo Mac).
KEYS = {"FIRECRAWL_API_KEY": "fc-example-key"}


class PlanOutputTests(unittest.TestCase):
    """Every line `plan check` and `plan apply` print with --json, for the example plans."""

    @classmethod
    def setUpClass(cls):
        cls.validators = {name: validator(name + ".schema.json")
                          for name in ("plan-check", "plan-apply")}

    def example(self, name):
        path = os.path.join(SOURCE_DIR, "examples", name)
        self.assertTrue(os.path.isfile(path), f"there is no example plan at {path}")
        return path

    def assert_plan_lines(self, schema, result, exit_codes):
        """The lines are valid, items first and one summary last, and they agree with the exit
        code. Returns the items and the summary."""
        self.assertIn(result.returncode, exit_codes, described(result))
        lines = result.stdout.splitlines()
        self.assertTrue(lines, "nothing on standard output: " + described(result))
        parsed = []
        for number, text in enumerate(lines, 1):
            try:
                line = json.loads(text)
            except json.JSONDecodeError as error:
                self.fail(f"line {number} is not JSON ({error}): " + described(result))
            self.assertEqual(problems(self.validators[schema], line), [],
                             f"line {number}: {text}\n" + described(result))
            parsed.append(line)
        *items, summary = parsed
        self.assertEqual([line["type"] for line in items], ["item"] * len(items),
                         described(result))
        self.assertEqual(summary["type"], "summary", described(result))
        self.assertEqual(summary["exitCode"], result.returncode, described(result))
        statuses = [item["status"] for item in items]
        self.assertEqual(summary["counts"],
                         {status: statuses.count(status) for status in summary["counts"]},
                         described(result))
        self.assertEqual(summary["failed"], "failed" in statuses, described(result))
        return items, summary

    def assert_plan_round(self, program, plan, product):
        with tempfile.TemporaryDirectory() as folder:
            make_demo_mac(folder)
            root = ("--root", folder)

            with self.subTest(f"{program} plan check"):
                result = run(program, "plan", "check", plan, "--json", *root, environment=KEYS)
                _, summary = self.assert_plan_lines("plan-check", result, (0, 1))
                self.assertEqual((summary["command"], summary["product"]), ("check", product))

            with self.subTest(f"{program} plan apply --dry-run"):
                result = run(program, "plan", "apply", plan, "--json", "--dry-run", *root,
                             environment=KEYS)
                items, summary = self.assert_plan_lines("plan-apply", result, (0, 1))
                self.assertEqual((summary["command"], summary["dryRun"]), ("apply", True))
                self.assertNotIn("changed", [item["status"] for item in items])

            with self.subTest(f"{program} plan apply"):
                result = run(program, "plan", "apply", plan, "--json", *root, environment=KEYS)
                items, summary = self.assert_plan_lines("plan-apply", result, (0,))
                self.assertEqual((summary["command"], summary["dryRun"]), ("apply", False))
                self.assertNotIn("wouldChange", [item["status"] for item in items])
                self.assertTrue(summary["changed"], "the example changed nothing on a demo Mac")

            with self.subTest(f"{program} plan check after the plan"):
                result = run(program, "plan", "check", plan, "--json", *root, environment=KEYS)
                items, _ = self.assert_plan_lines("plan-check", result, (0,))
                self.assertEqual({item["status"] for item in items}, {"unchanged"})

            # What the plan changed is read back in the shape the check promises.
            with self.subTest(f"{program} check after the plan"):
                after = run(program, "check", "--json", *root)
                self.assertEqual(problems(validator("check.schema.json"), json.loads(after.stdout)),
                                 [], described(after))

    def test_the_example_plan(self):
        self.assert_plan_round("kelvano", self.example("plan.toml"), "claude")

    def test_the_example_java_plan(self):
        self.assert_plan_round("brannock", self.example("java-plan.toml"), "java")

    def test_what_cannot_be_used_gives_one_error_line(self):
        with tempfile.TemporaryDirectory() as folder:
            bad_plan = os.path.join(folder, "plan.toml")
            with open(bad_plan, "w", encoding="utf-8") as file:
                file.write("product = \"claude\"\ncolour = \"blue\"\n")
            no_mac = os.path.join(folder, "no-mac")
            # (what, schema, arguments after `kelvano plan`)
            cases = [
                ("a bad plan in plan check", "plan-check",
                 ["check", bad_plan, "--json", "--demo"]),
                ("a bad plan in plan apply", "plan-apply",
                 ["apply", bad_plan, "--json", "--demo"]),
                ("a bad plan in a dry run", "plan-apply",
                 ["apply", bad_plan, "--json", "--dry-run", "--demo"]),
                ("a system root that is not there", "plan-apply",
                 ["apply", self.example("plan.toml"), "--json", "--root", no_mac]),
            ]
            for what, schema, arguments in cases:
                with self.subTest(what):
                    result = run("kelvano", "plan", *arguments, environment=KEYS)
                    self.assertEqual(result.returncode, 2, described(result))
                    lines = result.stdout.splitlines()
                    self.assertEqual(len(lines), 1, described(result))
                    line = json.loads(lines[0])
                    self.assertEqual(problems(self.validators[schema], line), [],
                                     described(result))
                    self.assertEqual(line["type"], "error", described(result))
                    self.assertIn(line["message"], result.stderr)
            self.assertFalse(os.path.exists(no_mac))

def main():
    names = sys.argv[2:] or None
    loader = unittest.TestLoader()
    suite = (loader.loadTestsFromNames(names, sys.modules[__name__]) if names
             else loader.loadTestsFromModule(sys.modules[__name__]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
