#!/usr/bin/env python3
"""The local asset service against a real gRPC client (Debian's grpcio) and curl.

Each test class starts the service on ephemeral ports over its own copy of the bundled
catalogue; the control interface resets the scenario knobs and the records before each test.
"""
import argparse
import html
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import grpc

from v1beta2 import application_state_api_pb2 as state_api
from v1beta2 import application_state_api_pb2_grpc as state_grpc
from v1beta2 import import_api_pb2 as import_api
from v1beta2 import import_api_pb2_grpc as import_grpc
from v1beta2 import import_types_pb2 as import_types
from v1beta2 import path_api_pb2 as path_api
from v1beta2 import path_api_pb2_grpc as path_grpc
from v1beta2 import package_types_pb2 as package_types
from v1beta2 import packages_api_pb2 as packages_api
from v1beta2 import packages_api_pb2_grpc as packages_grpc
import asset_service_control_pb2 as control
import asset_service_control_pb2_grpc as control_grpc

ARGS = None
MATERIAL = "5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c"
SHELF = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48"
CEILING = "c2a8e4f6-1d3b-4a5c-8e7f-9b0d1c2e3f46"
HDRI = "7a3e5c1b-9d2f-4e6a-b8c0-2f4e6a8c0e13"
SPOT = "4d6f8a0c-3e5b-47d9-a1c3-5e7f9b1d3f57"
CRATE = "e5b7c9d1-4f6a-48b2-9c3d-7e1f3a5b7c92"
UNKNOWN = "11111111-2222-3333-4444-555555555555"
READY, DOWNLOADING, UNABLE = 3, 4, 5
TARGETS = [package_types.Representation.TARGET_3D_LOW, package_types.Representation.TARGET_3D_MEDIUM,
           package_types.Representation.TARGET_3D_HIGH]
IMPORTER_ID = "0f8e2d4c-6b1a-4e3f-9d7c-5a2b1e0f3c4d"
WAIT = 10  # seconds for anything that should come at once


class Service:
    """The service process over a private catalogue copy."""

    def __init__(self, extra=(), catalogue_setup=None):
        self.home = tempfile.mkdtemp(prefix="asset_service_", dir=os.environ.get("TMPDIR"))
        self.catalogue = os.path.join(self.home, "catalogue")
        shutil.copytree(ARGS.catalogue, self.catalogue)
        if catalogue_setup:
            catalogue_setup(self.catalogue)
        self.process = subprocess.Popen(
            [ARGS.service, "--catalogue", self.catalogue, "--port", "0"] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self._line("port"))
        self.https_port = int(self._line("https-port")) if "--cert" in extra else None
        self.channel = grpc.insecure_channel("127.0.0.1:%d" % self.port)
        grpc.channel_ready_future(self.channel).result(timeout=WAIT)
        self.control = control_grpc.AssetServiceControlStub(self.channel)
        self.state = state_grpc.ApplicationStateAPIStub(self.channel)
        self.imports = import_grpc.ImportAPIStub(self.channel)
        self.paths = path_grpc.PathAPIStub(self.channel)
        self.packages = packages_grpc.PackagesAPIStub(self.channel)

    def _line(self, name):
        line = self.process.stdout.readline()
        if not line.startswith(name + " "):
            raise RuntimeError("the service printed %r; its errors: %s" % (line, self.process.stderr.read()))
        return line.split()[1]

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def reset(self):
        self.control.SetBehaviour(control.SetBehaviourRequest())
        self.control.EndImportStreams(control.EndImportStreamsRequest())
        self.control.EndAvailabilityStreams(control.EndAvailabilityStreamsRequest())
        self.control.GetRecords(control.GetRecordsRequest(clear=True))

    def behave(self, **fields):
        self.control.SetBehaviour(control.SetBehaviourRequest(behaviour=control.Behaviour(**fields)))

    def records(self, method=None):
        answer = self.control.GetRecords(control.GetRecordsRequest())
        return [r for r in answer.records if method is None or r.method == method], list(answer.importers)

    def stop(self):
        self.channel.close()
        self.process.terminate()
        code = self.process.wait(timeout=WAIT)
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.home, ignore_errors=True)
        return code


def registration(name="empty", importer_id=IMPORTER_ID, pid=None):
    """The registration as kestrix sends it."""
    r = import_api.WaitForImportRequest()
    r.importer.name = name
    r.importer.importer_id = importer_id
    r.importer.process_id = os.getpid() if pid is None else pid
    for software in (r.plugin, r.host):
        software.name = "Kestrix"
        software.version = "2.0.1"
    r.supported_import_options.triplanar_mapping = True
    r.supported_features.materials = True
    r.supported_features.ies_lights = True
    return r


def wait_until(condition, what):
    deadline = time.time() + WAIT
    while not condition():
        if time.time() > deadline:
            raise AssertionError(what)
        time.sleep(0.01)


class StreamReader:
    """A server stream read on a thread of its own."""

    def __init__(self, call):
        self.call = call
        self.messages = queue.Queue()
        self.end = None
        self.done = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            for message in self.call:
                self.messages.put((time.monotonic(), message))
            self.end = grpc.StatusCode.OK
        except grpc.RpcError as error:
            self.end = error
        self.done.set()

    def next(self, timeout=WAIT):
        return self.messages.get(timeout=timeout)[1]

    def close(self):
        self.call.cancel()
        self.done.wait(WAIT)


class Importer(StreamReader):
    """An open WaitForImport stream, registered."""

    def __init__(self, service, request=None, metadata=None):
        self.request = request or registration()
        super().__init__(service.imports.WaitForImport(self.request, metadata=metadata))
        wait_until(lambda: any(i.importer_id == self.request.importer.importer_id and i.connected
                               for i in service.records()[1]), "the importer never registered")


class Availability(StreamReader):
    """An open WaitForAvailabilityStatusChange stream, as the client keeps it."""

    def __init__(self, service):
        def open_streams():
            return service.control.GetRecords(control.GetRecordsRequest()).availability_streams
        before = open_streams()
        super().__init__(service.packages.WaitForAvailabilityStatusChange(
            packages_api.WaitForAvailabilityStatusChangeRequest()))
        wait_until(lambda: open_streams() > before, "the availability stream never opened")


def curl(*args):
    """(status, headers, body) of a curl call; status 0 when curl got no answer."""
    out = subprocess.run(["curl", "-s", "-S", "-i", "--max-time", "10"] + list(args), capture_output=True)
    if out.returncode != 0:
        return 0, out.returncode, out.stderr.decode(errors="replace")
    head, _, body = out.stdout.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    headers = {k.lower(): v.strip() for k, v in (l.split(":", 1) for l in lines[1:] if ":" in l)}
    return int(lines[0].split()[1]), headers, body


def raw_call(service, method, payload, timeout=WAIT):
    """A unary call of raw bytes: requests our generated code would never write."""
    call = service.channel.unary_unary(method, request_serializer=None, response_deserializer=None)
    return call(payload, timeout=timeout)


class ServiceTest(unittest.TestCase):
    extra = ()

    @classmethod
    def setUpClass(cls):
        cls.service = Service(cls.extra)

    @classmethod
    def tearDownClass(cls):
        if cls.service.stop() != 0:
            raise AssertionError("the service did not end cleanly on SIGTERM")

    def setUp(self):
        self.service.reset()
        self.importers = []

    def tearDown(self):
        for i in self.importers:
            i.close()

    def own_service(self):
        """A service of its own for this test: downloads change what the packages' availability is."""
        self.service = Service()
        self.addCleanup(lambda: (self.assertEqual(self.service.stop(), 0), delattr(self, "service")))

    def importer(self, *args, **kwargs):
        i = Importer(self.service, *args, **kwargs)
        self.importers.append(i)
        return i

    def availability(self):
        a = Availability(self.service)
        self.importers.append(a)
        return a

    def assertEnded(self, reader, code, message):
        """The stream reader saw its stream end with that status."""
        self.assertTrue(reader.done.wait(WAIT))
        if code == grpc.StatusCode.OK:
            self.assertEqual(reader.end, grpc.StatusCode.OK)
        else:
            self.assertEqual((reader.end.code(), reader.end.details()), (code, message))

    def assertCode(self, code, call, *args, **kwargs):
        with self.assertRaises(grpc.RpcError) as caught:
            call(*args, **kwargs)
        self.assertEqual(caught.exception.code(), code, caught.exception.details())
        return caught.exception


class GrpcTest(ServiceTest):

    def test_runs_under_the_image_name_the_client_looks_for(self):
        pid = self.service.process.pid
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode()
        self.assertEqual(os.path.basename(argv0), "pelmarservice.exe")
        with open("/proc/%d/comm" % pid) as f:
            self.assertEqual(f.read().strip(), "pelmarservice.exe"[:15])

    def test_a_broken_catalogue_is_refused_with_its_file_named(self):
        def package_json(change):
            def setup(folder):
                path = os.path.join(folder, "oak_shelf", "package.json")
                with open(path) as f:
                    text = f.read()
                with open(path, "w") as f:
                    f.write(change(text))
            return setup
        cases = [
            ("not json", package_json(lambda t: t[:-3]), "oak_shelf/package.json"),
            ("id", package_json(lambda t: t.replace(SHELF, "shelf")), "not a 36-character UUID"),
            ("duplicate id", package_json(lambda t: t.replace(SHELF, MATERIAL)), "the id of another package"),
            ("current revision", package_json(lambda t: t.replace('"current_revision": 2', '"current_revision": 3')),
             "names no revision"),
            ("revision folder", package_json(lambda t: t.replace('"folder": "2"', '"folder": "9"')), "no folder"),
            ("revision folder outside the package", package_json(
                lambda t: t.replace('"folder": "2"', '"folder": "../oak_planks/1"')), "is not inside the package's"),
            ("absolute revision folder", package_json(lambda t: t.replace('"folder": "2"', '"folder": "/etc"')),
             "is not inside the package's"),
            ("size beyond 32 bits", package_json(lambda t: t.replace('"size": 48234496', '"size": 6000000000')),
             '"size" is not a byte count'),
            ("size not a number", package_json(lambda t: t.replace('"size": 48234496', '"size": "48 MB"')),
             '"size" is not a byte count'),
            ("target", package_json(lambda t: t.replace('"TARGET_3D_MEDIUM"', '"TARGET_4D"')), "TARGET_4D"),
            ("availability", package_json(lambda t: t.replace('"size"', '"availability": "SOON", "size"')),
             '"availability" or "download"'),
            ("download outcome", package_json(lambda t: t.replace(
                '"size"', '"download": {"outcome": "DOWNLOADING"}, "size"')), '"availability" or "download"'),
            ("download error code", package_json(lambda t: t.replace(
                '"size"', '"download": {"error_code": "LATER"}, "size"')), '"availability" or "download"'),
        ]
        for name, setup, message in cases:
            with self.subTest(case=name):
                home = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
                catalogue = os.path.join(home, "catalogue")
                shutil.copytree(ARGS.catalogue, catalogue)
                setup(catalogue)
                out = subprocess.run([ARGS.service, "--catalogue", catalogue, "--port", "0"],
                                     capture_output=True, text=True, timeout=WAIT)
                shutil.rmtree(home)
                self.assertEqual(out.returncode, 1)
                self.assertIn("package.json", out.stderr)
                self.assertIn(message, out.stderr)

    def test_application_state_describes_the_service(self):
        self.importer(registration(name="Scene"))
        answer = self.service.state.GetApplicationState(state_api.GetApplicationStateRequest(), timeout=WAIT)
        state = answer.current_state
        self.assertEqual(state.running_state_info.running_state, 2)
        self.assertEqual((state.version_info.current_version, state.version_info.build_number,
                          state.version_info.latest_version), ("2.4.2", "2402", "2.4.2"))
        self.assertEqual(state.configuration_info.working_directory, os.path.realpath(self.service.catalogue))
        # The addresses the service answers on, whatever its port (the bundled catalogue names
        # none: it once named 30305 for a service on any port).
        self.assertEqual((state.configuration_info.frontend_url, state.configuration_info.backend_url),
                         ("http://localhost:%d" % self.service.port, "http://localhost:%d/api" % self.service.port))
        self.assertTrue(state.configuration_info.log_file_directory)
        self.assertTrue(state.connection_info.online)
        self.assertTrue(state.HasField("download_state"))
        self.assertEqual(len(state.download_state.downloading_packages), 0)
        self.assertEqual([i.importer.name for i in state.importers.importers], ["Scene"])
        self.assertEqual(state.importers.importers[0].host.version, "2.0.1")
        records, _ = self.service.records("GetApplicationState")
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0].request, b"")

    def test_application_state_names_the_addresses_a_catalogue_gives(self):
        def addresses(folder):
            path = os.path.join(folder, "catalogue.json")
            with open(path) as f:
                settings = json.load(f)
            settings["configuration"] = {"frontend_url": "https://assets.example", "backend_url": "https://api.example"}
            with open(path, "w") as f:
                json.dump(settings, f)
        other = Service(catalogue_setup=addresses)
        try:
            state = other.state.GetApplicationState(state_api.GetApplicationStateRequest(), timeout=WAIT).current_state
            self.assertEqual((state.configuration_info.frontend_url, state.configuration_info.backend_url),
                             ("https://assets.example", "https://api.example"))
        finally:
            self.assertEqual(other.stop(), 0)

    def test_application_state_knobs(self):
        request = state_api.GetApplicationStateRequest()
        self.service.behave(version="2020.4.1")
        self.assertEqual(self.service.state.GetApplicationState(request, timeout=WAIT)
                         .current_state.version_info.current_version, "2020.4.1")
        self.service.behave(omit_current_state=True)
        answer = self.service.state.GetApplicationState(request, timeout=WAIT)
        self.assertFalse(answer.HasField("current_state"))
        self.assertEqual(answer.SerializeToString(), b"")
        self.service.behave(faults=[control.Fault(method="GetApplicationState", code=5, message="gone")])
        error = self.assertCode(grpc.StatusCode.NOT_FOUND, self.service.state.GetApplicationState, request,
                                timeout=WAIT)
        self.assertEqual(error.details(), "gone")
        self.service.behave(faults=[control.Fault(method="GetApplicationState", delay_ms=1500)])
        self.assertCode(grpc.StatusCode.DEADLINE_EXCEEDED, self.service.state.GetApplicationState, request,
                        timeout=0.5)

    def test_registration_and_metadata_are_recorded(self):
        sent = registration(name="Scene \u00e4")
        self.importer(sent, metadata=[("x-cache", "true")])
        records, importers = self.service.records("WaitForImport")
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0].request_type, "content.v1beta2.WaitForImportRequest")
        self.assertEqual(import_api.WaitForImportRequest.FromString(records[0].request), sent)
        self.assertIn(("x-cache", b"true"), [(m.key, m.value) for m in records[0].metadata])
        self.assertTrue(records[0].peer.startswith("ipv4:127.0.0.1:") or records[0].peer, records[0].peer)
        [importer] = importers
        self.assertEqual((importer.importer_id, importer.name, importer.process_id, importer.connected),
                         (IMPORTER_ID, "Scene \u00e4", os.getpid(), True))
        self.assertEqual(import_api.WaitForImportRequest.FromString(importer.registration), sent)

    def test_pushed_import_requests_arrive_unchanged_in_order(self):
        importer = self.importer()
        own = os.getpid()

        def message(pid=own, package=SHELF, **fields):
            m = import_api.WaitForImportResponse(package_id=package, **fields)
            if pid is not None:
                m.importer.process_id = pid
                m.importer.importer_id = IMPORTER_ID
            return m
        cases = [
            message(),
            message(pid=own + 1),                                   # another process
            message(package="not-a-uuid"),
            message(package="00000000-0000-0000-0000-000000000000"),
            message(pid=None),                                       # no importer at all
            message(revision_number=7, meta="m", variation_id="v"),
            message(package=MATERIAL, options=import_types.ImportOptions(triplanar_mapping=True,
                                                                        real_world_scale=True)),
        ]
        for m in cases:
            answer = self.service.control.PushImport(control.PushImportRequest(
                importer_id=IMPORTER_ID, response=m.SerializeToString()))
            self.assertEqual(answer.delivered, 1)
        for m in cases:
            self.assertEqual(importer.next(), m)
        self.assertCode(grpc.StatusCode.INVALID_ARGUMENT, self.service.control.PushImport,
                        control.PushImportRequest(response=b"\x0a\x05\xff"))

    def test_streams_end_with_the_status_asked_for(self):
        cases = ((grpc.StatusCode.UNAVAILABLE, "restarting", "a0000000-0000-4000-8000-000000000001"),
                 (grpc.StatusCode.OK, "", "a0000000-0000-4000-8000-000000000002"))
        for code, message, importer_id in cases:
            with self.subTest(code=code):
                importer = self.importer(registration(importer_id=importer_id))
                ended = self.service.control.EndImportStreams(control.EndImportStreamsRequest(
                    importer_id=importer_id, code=code.value[0], message=message))
                self.assertEqual(ended.ended, 1)
                self.assertEnded(importer, code, message)
                _, importers = self.service.records()
                self.assertFalse(importers[-1].connected)
                # The client reconnects: a new stream registers and receives again.
                again = self.importer(registration(importer_id=importer_id))
                self.service.control.PushImport(control.PushImportRequest(
                    importer_id=importer_id, response=import_api.WaitForImportResponse(package_id=HDRI).SerializeToString()))
                self.assertEqual(again.next().package_id, HDRI)
                again.close()

    def import_request(self, package=SHELF, pid=None, revision=0):
        r = import_api.ImportRequest(package_id=package, revision_number=revision)
        r.importer.name = "empty"
        r.importer.importer_id = IMPORTER_ID
        r.importer.process_id = os.getpid() if pid is None else pid
        return r

    def test_import_is_echoed_on_the_importers_stream(self):
        importer = self.importer()
        sent = self.import_request(revision=1)
        answer = self.service.imports.Import(sent, timeout=WAIT)
        self.assertEqual(answer.status, import_api.ImportResponse.STATUS_OK)
        echo = importer.next()
        self.assertEqual((echo.package_id, echo.revision_number, echo.importer), (SHELF, 1, sent.importer))
        self.assertFalse(echo.HasField("options"))
        # The request as the client sends it: no options, meta or variation on the wire.
        [record] = self.service.records("Import")[0]
        self.assertEqual(record.request, sent.SerializeToString())
        self.assertEqual(import_api.ImportRequest.FromString(record.request).ListFields()[-1][0].number, 3)

    def test_import_for_another_process_is_not_echoed_to_this_one(self):
        importer = self.importer()
        answer = self.service.imports.Import(self.import_request(pid=os.getpid() + 1), timeout=WAIT)
        self.assertEqual(answer.status, import_api.ImportResponse.STATUS_IMPORTER_DISCONNECTED)
        self.service.control.PushImport(control.PushImportRequest(
            response=import_api.WaitForImportResponse(package_id=CEILING).SerializeToString()))
        self.assertEqual(importer.next().package_id, CEILING)  # the marker, nothing before it

    def test_import_knobs(self):
        importer = self.importer()
        self.service.behave(echo_delay_ms=400)
        start = time.monotonic()
        self.service.imports.Import(self.import_request(), timeout=WAIT)
        arrived, echo = importer.messages.get(timeout=WAIT)
        self.assertEqual(echo.package_id, SHELF)
        self.assertGreaterEqual(arrived - start, 0.4)
        self.service.behave(no_echo=True)
        self.service.imports.Import(self.import_request(package=SPOT), timeout=WAIT)
        self.service.behave(faults=[control.Fault(method="Import", code=14, message="busy")])
        self.assertCode(grpc.StatusCode.UNAVAILABLE, self.service.imports.Import,
                        self.import_request(package=HDRI), timeout=WAIT)
        self.service.control.PushImport(control.PushImportRequest(
            response=import_api.WaitForImportResponse(package_id=CEILING).SerializeToString()))
        self.assertEqual(importer.next().package_id, CEILING)  # neither SPOT nor HDRI came back

    def test_update_importer_renames_and_can_be_late(self):
        self.importer()
        request = import_api.UpdateImporterRequest(id=IMPORTER_ID, name="Living room \u00e9")
        self.assertEqual(self.service.imports.UpdateImporter(request, timeout=1).SerializeToString(), b"")
        records, importers = self.service.records("UpdateImporter")
        self.assertEqual(import_api.UpdateImporterRequest.FromString(records[0].request), request)
        self.assertEqual(importers[0].name, "Living room \u00e9")
        self.service.behave(faults=[control.Fault(method="UpdateImporter", delay_ms=1500)])
        self.assertCode(grpc.StatusCode.DEADLINE_EXCEEDED, self.service.imports.UpdateImporter, request,
                        timeout=1)

    def resolve(self, package, revision, tokens, timeout=WAIT):
        return self.service.paths.ResolveFilePaths(path_api.ResolveFilePathsRequest(
            package_id=package, revision_number=revision, tokens=tokens), timeout=timeout)

    def test_paths_resolve_to_the_catalogue_copys_files(self):
        shelf = os.path.join(os.path.realpath(self.service.catalogue), "oak_shelf")
        tokens = ["\\geometry\\oak_shelf.tsmesh", "\\oak_shelf.tsmat", "\\oak_shelf_lights.tsmat",
                  "\\textures\\shelf_wood.png"]
        for revision, folder in ((1, "1"), (2, "2"), (0, "2")):
            with self.subTest(revision=revision):
                answer = self.resolve(SHELF, revision, tokens)
                self.assertEqual([p.token for p in answer.paths], tokens)
                for token, path in zip(tokens, answer.paths):
                    expected = os.path.join(shelf, folder, token[1:].replace("\\", "/"))
                    self.assertEqual(path.absolute, expected)
                    self.assertTrue(path.resolved)
                    self.assertTrue(os.path.isfile(path.absolute))
        # Forward slashes and no leading separator read alike; a missing file or a way out of
        # the package is not resolved.
        answer = self.resolve(MATERIAL, 0, ["maps/oak_planks_diffuse.png", "\\maps\\missing.png",
                                            "..\\..\\catalogue.json", "/etc/passwd"])
        self.assertEqual([p.resolved for p in answer.paths], [True, False, False, False])
        self.assertTrue(answer.paths[0].absolute.endswith("oak_planks/1/maps/oak_planks_diffuse.png"))

    def test_path_answer_knobs(self):
        tokens = ["\\oak_planks.tsmat", "\\maps\\oak_planks_diffuse.png"]
        cases = [(control.PATH_ANSWER_EXACT, 2, [True, True]), (control.PATH_ANSWER_FEWER, 1, [True]),
                 (control.PATH_ANSWER_MORE, 3, [True, True, True]), (control.PATH_ANSWER_EMPTY, 0, []),
                 (control.PATH_ANSWER_UNRESOLVED, 2, [False, False])]
        for answer_kind, count, resolved in cases:
            with self.subTest(answer=answer_kind):
                self.service.behave(path_answer=answer_kind)
                answer = self.resolve(MATERIAL, 1, tokens)
                self.assertEqual(len(answer.paths), count)
                self.assertEqual([p.resolved for p in answer.paths], resolved)
        self.service.behave(faults=[control.Fault(method="ResolveFilePaths", code=13, message="disk")])
        self.assertCode(grpc.StatusCode.INTERNAL, self.resolve, MATERIAL, 1, tokens)

    def test_other_methods_are_unimplemented(self):
        calls = [
            lambda: next(self.service.state.WaitForStateChange(state_api.WaitForStateChangeRequest(), timeout=WAIT)),
            lambda: self.service.state.Reconnect(state_api.ReconnectRequest(), timeout=WAIT),
            lambda: self.service.state.CheckForUpdate(state_api.CheckForUpdateRequest(), timeout=WAIT),
            lambda: self.service.state.PerformUpdate(state_api.PerformUpdateRequest(), timeout=WAIT),
            lambda: self.service.state.ChangeWorkingDirectory(state_api.ChangeWorkingDirectoryRequest(), timeout=WAIT),
            lambda: self.service.state.SetProxy(state_api.SetProxyRequest(), timeout=WAIT),
            lambda: self.service.state.OpenResource(state_api.OpenResourceRequest(), timeout=WAIT),
            lambda: self.service.state.OpenSelectionDialog(state_api.OpenSelectionDialogRequest(), timeout=WAIT),
            lambda: self.service.imports.ListImporters(import_api.ListImportersRequest(), timeout=WAIT),
            lambda: self.service.imports.Cancel(import_api.CancelRequest(), timeout=WAIT),
            lambda: next(self.service.imports.WaitForCancel(import_api.WaitForCancelRequest(), timeout=WAIT)),
            lambda: self.service.packages.FindPackages(packages_api.FindPackagesRequest(), timeout=WAIT),
            lambda: self.service.packages.FindPackageFileInfo(packages_api.FindPackageFileInfoRequest(), timeout=WAIT),
            # Services of the protocol that are not served at all.
            lambda: raw_call(self.service, "/content.v1beta2.TagsAPI/FindAllTags", b""),
            lambda: raw_call(self.service, "/content.v1beta2.NotificationsAPI/WaitForNotification", b""),
        ]
        for i, call in enumerate(calls):
            with self.subTest(call=i):
                self.assertCode(grpc.StatusCode.UNIMPLEMENTED, call)

    def test_bad_requests_get_an_error_status(self):
        # Field 2 (package_id) of an ImportRequest and field 3 (a token) of a ResolveFilePathsRequest
        # with bytes that are not UTF-8; then bytes that are no message at all.
        for method, payload in (("/content.v1beta2.ImportAPI/Import", b"\x12\x02\xc3\x28"),
                                ("/content.v1beta2.PathAPI/ResolveFilePaths", b"\x0a\x01a\x1a\x01\xff"),
                                ("/content.v1beta2.ImportAPI/UpdateImporter", b"\x0a\xff\xff\xff")):
            with self.subTest(method=method):
                with self.assertRaises(grpc.RpcError) as caught:
                    raw_call(self.service, method, payload)
                self.assertNotEqual(caught.exception.code(), grpc.StatusCode.OK)
        cases = [
            (grpc.StatusCode.NOT_FOUND, lambda: self.service.imports.Import(
                self.import_request(package="11111111-2222-3333-4444-555555555555"), timeout=WAIT)),
            (grpc.StatusCode.NOT_FOUND, lambda: self.resolve("11111111-2222-3333-4444-555555555555", 0, ["\\a"])),
            (grpc.StatusCode.NOT_FOUND, lambda: self.resolve(SHELF, 9, ["\\oak_shelf.tsmat"])),
            (grpc.StatusCode.INVALID_ARGUMENT, lambda: self.resolve(SHELF, 0, [])),
            (grpc.StatusCode.INVALID_ARGUMENT, lambda: self.resolve(SHELF, 0, ["\\t%d.png" % i for i in range(5000)])),
        ]
        for i, (code, call) in enumerate(cases):
            with self.subTest(case=i):
                self.assertCode(code, call)
        self.assertIsNone(self.service.process.poll())
        self.service.state.GetApplicationState(state_api.GetApplicationStateRequest(), timeout=WAIT)

    # The package methods, with the requests as the client sends them.

    def find(self, package, revision=None, metadata=(("x-cache", "true"),)):
        request = packages_api.FindPackageByIdRequest(id=package)
        if revision is not None:
            request.revision_number = revision
        return self.service.packages.FindPackageById(request, metadata=metadata, timeout=WAIT)

    def representations(self, package, revision, targets=TARGETS):
        return self.service.packages.FindAllRepresentations(packages_api.FindAllRepresentationsRequest(
            package_id=package, targets=targets, revision_number=revision), timeout=WAIT).representations

    def info(self, package, kind):
        return self.service.packages.FindPackageInfo(packages_api.FindPackageInfoRequest(id=package, type=kind),
                                                     timeout=WAIT)

    def download(self, package, revision):
        return self.service.packages.DownloadPackage(packages_api.DownloadPackageRequest(
            id=package, revision_number=revision), timeout=WAIT)

    def downloading(self):
        state = self.service.state.GetApplicationState(state_api.GetApplicationStateRequest(), timeout=WAIT)
        return list(state.current_state.download_state.downloading_packages)

    def test_find_package_by_id_answers_from_the_catalogue_and_records_x_cache(self):
        cases = [(MATERIAL, None, "Oak Planks", ["Materials"], 1, 12582912, READY),
                 (SHELF, None, "Oak Wall Shelf", ["3D Models", "Wall"], 2, 48234496, READY),
                 (SHELF, 1, "Oak Wall Shelf", ["3D Models", "Wall"], 2, 48234496, READY),
                 (CEILING, None, "Ceiling Panel", ["3D Models", "Ceiling"], 1, 9437184, READY),
                 (HDRI, None, "Studio Sky", ["HDRIs"], 1, 67108864, READY),
                 (SPOT, 1, "Narrow Spot", ["Lighting"], 1, 2500000, 2),
                 (CRATE, None, "Locked Crate", ["3D Models"], 1, 3000000, 2)]
        for package, revision, name, tags, current, size, availability in cases:
            with self.subTest(package=package, revision=revision):
                found = self.find(package, revision).package
                self.assertEqual(found.availability, availability)
                self.assertEqual(found.identification.id, package)
                self.assertEqual((found.details.name, [t.presentation.label for t in found.details.tags],
                                  found.details.current_revision.number, found.details.size),
                                 (name, tags, current, size))
        records, _ = self.service.records("FindPackageById")
        self.assertEqual(len(records), len(cases))
        for record, case in zip(records, cases):
            self.assertIn(("x-cache", b"true"), [(m.key, m.value) for m in record.metadata])
            sent = packages_api.FindPackageByIdRequest.FromString(record.request)
            self.assertEqual((sent.id, sent.HasField("revision_number")), (case[0], case[1] is not None))
        self.find(SHELF, metadata=None)
        records, _ = self.service.records("FindPackageById")
        self.assertNotIn("x-cache", [m.key for m in records[-1].metadata])
        self.assertCode(grpc.StatusCode.NOT_FOUND, self.find, UNKNOWN)
        self.assertCode(grpc.StatusCode.NOT_FOUND, self.find, SHELF, 9)

    def test_find_all_representations_by_revision_and_target(self):
        high, medium, low = (package_types.Representation.TARGET_3D_HIGH,
                             package_types.Representation.TARGET_3D_MEDIUM,
                             package_types.Representation.TARGET_3D_LOW)
        cases = [(SHELF, 2, TARGETS, ["Oak Wall Shelf 120 cm", "Oak Wall Shelf 120 cm (high)"], [[medium], [high]]),
                 (SHELF, 0, TARGETS, ["Oak Wall Shelf 120 cm", "Oak Wall Shelf 120 cm (high)"], [[medium], [high]]),
                 (SHELF, 1, TARGETS, ["Oak Wall Shelf 80 cm"], [[high]]),
                 (SHELF, 2, [high], ["Oak Wall Shelf 120 cm (high)"], [[high]]),
                 (SHELF, 2, [low], [], []),
                 (SHELF, 2, [], ["Oak Wall Shelf 120 cm", "Oak Wall Shelf 120 cm (high)"], [[medium], [high]]),
                 (SHELF, 5, TARGETS, [], [])]  # an unknown revision: no representation
        for package, revision, targets, names, reps_targets in cases:
            with self.subTest(revision=revision, targets=targets):
                answer = self.representations(package, revision, targets)
                self.assertEqual([r.name for r in answer], names)
                self.assertEqual([list(r.targets) for r in answer], reps_targets)
        [shelf] = self.representations(SHELF, 1)
        self.assertEqual((shelf.id, shelf.package_id), ("9e1f4a6c-0101-4f3e-a5c7-6d0b2e9f1a48", SHELF))
        self.assertEqual((shelf.geometry.file.path, shelf.material.file.path, shelf.light.file.path),
                         ("\\geometry\\oak_shelf.tsmesh", "\\oak_shelf.tsmat", "\\oak_shelf_lights.tsmat"))
        self.assertEqual((shelf.geometry.file.format, shelf.material.file.format),
                         (package_types.FILE_FORMAT_TSMESH, package_types.FILE_FORMAT_TSMAT))
        self.assertEqual([t.file.path for t in shelf.textures], ["\\textures\\shelf_wood.png"])
        [spot] = self.representations(SPOT, 1)
        self.assertFalse(spot.HasField("geometry") or spot.HasField("material"))
        self.assertEqual(([a.file.path for a in spot.assets], spot.assets[0].file.format),
                         (["\\narrow_spot.ies"], package_types.FILE_FORMAT_IES))
        [planks] = self.representations(MATERIAL, 1)
        self.assertEqual([t.file.path for t in planks.textures],
                         ["\\maps\\oak_planks_diffuse.png", "\\maps\\oak_planks_roughness.png"])
        # The targets arrive packed, as the client writes them.
        [record] = self.service.records("FindAllRepresentations")[0][:1]
        self.assertIn(b"\x12\x03\x06\x05\x04", record.request)
        self.assertCode(grpc.StatusCode.NOT_FOUND, self.representations, UNKNOWN, 1)

    def test_find_package_info_and_its_knobs(self):
        placement, texture = package_types.PACKAGE_INFO_PLACEMENT, package_types.PACKAGE_INFO_TEXTURE_DIMENSIONS
        answer = self.info(SHELF, placement)
        self.assertEqual((answer.type, answer.WhichOneof("package_info")), (placement, "placement_info"))
        origin, up = answer.placement_info.origin, answer.placement_info.up_direction
        self.assertEqual(((origin.x, origin.y, origin.z), (up.x, up.y, up.z)), ((40, 0, 0), (0, 0, 1)))
        self.assertEqual(self.info(CEILING, placement).placement_info.up_direction.z, -1)
        answer = self.info(MATERIAL, texture)
        self.assertEqual((answer.type, answer.WhichOneof("package_info")), (texture, "texture_dimensions_info"))
        self.assertEqual((answer.texture_dimensions_info.width_cm, answer.texture_dimensions_info.height_cm),
                         (200, 100))
        # What a package does not have: the type alone.
        for package, kind in ((MATERIAL, placement), (SHELF, texture)):
            answer = self.info(package, kind)
            self.assertEqual((answer.type, answer.WhichOneof("package_info")), (kind, None))
        cases = [(control.INFO_ANSWER_NO_MEMBER, SHELF, placement, None),
                 (control.INFO_ANSWER_NO_MEMBER, MATERIAL, texture, None),
                 (control.INFO_ANSWER_OTHER_MEMBER, SHELF, placement, "texture_dimensions_info"),
                 (control.INFO_ANSWER_OTHER_MEMBER, MATERIAL, texture, "placement_info")]
        for knob, package, kind, member in cases:
            with self.subTest(knob=knob, kind=kind):
                self.service.behave(info_answer=knob)
                answer = self.info(package, kind)
                self.assertEqual((answer.type, answer.WhichOneof("package_info")), (kind, member))
        self.service.behave(faults=[control.Fault(method="FindPackageInfo", code=13, message="broken")])
        self.assertEqual(self.assertCode(grpc.StatusCode.INTERNAL, self.info, SHELF, placement).details(), "broken")
        self.service.behave()
        self.assertCode(grpc.StatusCode.NOT_FOUND, self.info, UNKNOWN, placement)

    def test_package_knobs(self):
        self.service.behave(no_package=True)
        answer = self.find(SHELF)
        self.assertFalse(answer.HasField("package"))
        self.service.behave(availability=DOWNLOADING)
        self.assertEqual(self.find(SHELF).package.availability, DOWNLOADING)
        for method, call in (("FindPackageById", lambda: self.find(SHELF)),
                             ("FindAllRepresentations", lambda: self.representations(SHELF, 2)),
                             ("DownloadPackage", lambda: self.download(SPOT, 1))):
            with self.subTest(method=method):
                self.service.behave(faults=[control.Fault(method=method, code=5, message="gone away")])
                self.assertEqual(self.assertCode(grpc.StatusCode.NOT_FOUND, call).details(), "gone away")
                self.service.behave(faults=[control.Fault(method=method, delay_ms=1500)])
                with self.assertRaises(grpc.RpcError) as caught:
                    self.service.channel.unary_unary("/content.v1beta2.PackagesAPI/" + method)(b"", timeout=0.5)
                self.assertEqual(caught.exception.code(), grpc.StatusCode.DEADLINE_EXCEEDED)
        time.sleep(1.2)  # the delayed calls end before the next test
        # A refused download starts nothing.
        self.assertEqual(self.downloading(), [])
        self.service.behave()
        self.assertEqual(self.find(SPOT).package.availability, 2)

    def test_download_from_start_to_its_availability_event_with_progress_between(self):
        self.own_service()
        stream = self.availability()
        self.service.behave(download_bytes_per_second=1250000)  # 2 s for the 2.5 MB
        self.assertEqual(self.find(SPOT).package.availability, 2)
        started = time.monotonic()
        answer = self.download(SPOT, 1)
        self.assertEqual(answer.package.identification.id, SPOT)
        first = stream.next()
        self.assertEqual((first.package_id, first.status, first.revision_number), (SPOT, DOWNLOADING, 1))
        self.assertEqual(self.find(SPOT).package.availability, DOWNLOADING)
        # A second request while it runs, and a stream opened later, change nothing of its end.
        self.download(SPOT, 1)
        late = self.availability()
        progress = []
        while True:
            states = [d for d in self.downloading() if d.package_id == SPOT]
            if not states:
                break
            self.assertEqual((states[0].revision_number, states[0].total_size), (1, 2500000))
            progress.append(states[0].downloaded_size)
            self.assertLess(time.monotonic() - started, WAIT)
            time.sleep(0.1)
        self.assertTrue(any(0 < p < 2500000 for p in progress), progress)
        self.assertEqual(progress, sorted(progress))
        end = stream.next()
        self.assertGreaterEqual(time.monotonic() - started, 1.9)
        self.assertEqual((end.package_id, end.status, end.error_code, end.revision_number),
                         (SPOT, READY, 0, 1))
        self.assertTrue(stream.messages.empty())
        self.assertEqual(late.next(), end)
        self.assertEqual(self.find(SPOT).package.availability, READY)
        [record] = self.service.records("DownloadPackage")[0][:1]
        self.assertEqual(record.request, b"\x0a\x24" + SPOT.encode() + b"\x10\x01")

    def test_downloads_end_as_the_catalogue_and_the_knobs_say(self):
        self.own_service()
        stream = self.availability()
        cases = [(CRATE, {}, UNABLE, 2),                                         # the catalogue's
                 (SPOT, dict(download_outcome=control.DOWNLOAD_OUTCOME_UNABLE_TO_DOWNLOAD,
                             download_error_code=1), UNABLE, 1),
                 (CRATE, dict(download_outcome=control.DOWNLOAD_OUTCOME_READY_TO_IMPORT), READY, 0),
                 (SHELF, dict(download_outcome=control.DOWNLOAD_OUTCOME_READY_TO_IMPORT,
                              download_error_code=3), READY, 3)]
        for package, knobs, status, code in cases:
            with self.subTest(package=package, knobs=knobs):
                self.service.behave(download_bytes_per_second=50000000, **knobs)
                self.download(package, 0)
                self.assertEqual(stream.next().status, DOWNLOADING)
                end = stream.next()
                self.assertEqual((end.package_id, end.status, end.error_code), (package, status, code))
                self.assertEqual(self.find(package).package.availability, status)
                self.assertEqual(self.downloading(), [])

    def test_downloads_requested_from_many_threads_at_once(self):
        self.own_service()
        stream = self.availability()
        self.service.behave(download_bytes_per_second=2500000)  # about a second each
        packages = [SPOT, CRATE] * 6  # a request while its package downloads starts nothing
        errors = []

        def ask(package):
            try:
                self.download(package, 0)
            except grpc.RpcError as error:
                errors.append(error)
        threads = [threading.Thread(target=ask, args=(p,)) for p in packages]
        for t in threads:
            t.start()
        for t in threads:
            t.join(WAIT)
        self.assertEqual(errors, [])
        events = [stream.next() for _ in range(4)]
        self.assertEqual(sorted(e.package_id for e in events if e.status == DOWNLOADING), sorted([SPOT, CRATE]))
        self.assertEqual({e.package_id: e.status for e in events if e.status != DOWNLOADING},
                         {SPOT: READY, CRATE: UNABLE})
        time.sleep(0.3)
        self.assertTrue(stream.messages.empty())

    def test_availability_stream_pushed_events_and_its_ends(self):
        stream = self.availability()
        events = [packages_api.WaitForAvailabilityStatusChangeResponse(package_id=SHELF, status=READY),
                  packages_api.WaitForAvailabilityStatusChangeResponse(package_id=CRATE, status=UNABLE,
                                                                       error_code=3, revision_number=7),
                  packages_api.WaitForAvailabilityStatusChangeResponse(package_id="not-a-package", status=6,
                                                                       change_self_triggered=True)]
        for e in events:
            answer = self.service.control.PushAvailability(control.PushAvailabilityRequest(
                response=e.SerializeToString()))
            self.assertEqual(answer.delivered, 1)
        self.assertEqual([stream.next() for _ in events], events)
        self.assertCode(grpc.StatusCode.INVALID_ARGUMENT, self.service.control.PushAvailability,
                        control.PushAvailabilityRequest(response=b"\x0a\x05\xff"))
        for code, message in ((grpc.StatusCode.UNAVAILABLE, "restarting"), (grpc.StatusCode.OK, "")):
            with self.subTest(code=code):
                ended = self.service.control.EndAvailabilityStreams(control.EndAvailabilityStreamsRequest(
                    code=code.value[0], message=message))
                self.assertEqual(ended.ended, 1)
                self.assertEnded(stream, code, message)
                stream = self.availability()  # the client opens it again
        self.service.behave(faults=[control.Fault(method="WaitForAvailabilityStatusChange", code=14,
                                                  message="later")])
        call = self.service.packages.WaitForAvailabilityStatusChange(
            packages_api.WaitForAvailabilityStatusChangeRequest(), timeout=WAIT)
        self.assertCode(grpc.StatusCode.UNAVAILABLE, next, call)

    def test_bad_package_requests_get_an_error_status(self):
        bad_utf8 = b"\x0a\x02\xc3\x28"  # field 1, the id, with bytes that are not UTF-8
        for method in ("FindPackageById", "FindAllRepresentations", "FindPackageInfo", "DownloadPackage"):
            with self.subTest(method=method):
                for payload in (bad_utf8, b"\x0a\xff\xff\xff"):
                    with self.assertRaises(grpc.RpcError) as caught:
                        raw_call(self.service, "/content.v1beta2.PackagesAPI/" + method, payload)
                    self.assertNotEqual(caught.exception.code(), grpc.StatusCode.OK)
        many = [TARGETS[i % 3] for i in range(5000)]
        cases = [(grpc.StatusCode.NOT_FOUND, lambda: self.find(UNKNOWN)),
                 (grpc.StatusCode.NOT_FOUND, lambda: self.representations(UNKNOWN, 1)),
                 (grpc.StatusCode.NOT_FOUND, lambda: self.info(UNKNOWN, package_types.PACKAGE_INFO_PLACEMENT)),
                 (grpc.StatusCode.NOT_FOUND, lambda: self.download(UNKNOWN, 1)),
                 (grpc.StatusCode.NOT_FOUND, lambda: self.download(SHELF, 9)),
                 (grpc.StatusCode.INVALID_ARGUMENT, lambda: self.representations(SHELF, 2, many))]
        for i, (code, call) in enumerate(cases):
            with self.subTest(case=i):
                self.assertCode(code, call)
        self.assertEqual(self.downloading(), [])
        self.assertIsNone(self.service.process.poll())

    def test_listening_stops_and_starts_again(self):
        def connects():
            try:
                socket.create_connection(("127.0.0.1", self.service.port), timeout=2).close()
                return True
            except OSError:
                return False
        self.service.control.SetListening(control.SetListeningRequest(listening=False))
        try:
            self.assertFalse(connects())
            # Connections made before stay.
            self.service.state.GetApplicationState(state_api.GetApplicationStateRequest(), timeout=WAIT)
        finally:
            self.service.control.SetListening(control.SetListeningRequest(listening=True))
        self.assertTrue(connects())
        fresh = grpc.insecure_channel("127.0.0.1:%d" % self.service.port)
        state_grpc.ApplicationStateAPIStub(fresh).GetApplicationState(state_api.GetApplicationStateRequest(),
                                                                      timeout=WAIT)
        fresh.close()


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "2",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


class HttpTest(ServiceTest):

    @classmethod
    def setUpClass(cls):
        cls.certificates = tempfile.mkdtemp(prefix="asset_service_tls_", dir=os.environ.get("TMPDIR"))
        cls.cert, key = make_certificate(cls.certificates)
        cls.extra = ("--https-port", "0", "--cert", cls.cert, "--key", key)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.certificates, ignore_errors=True)

    def test_user_information_answers(self):
        login = "https://login.kestrix.invalid/sso?next=assets"
        cases = [
            (control.USER_INFO_CATALOGUE, "", 200, None),
            (control.USER_INFO_SIGNED_IN, "", 200, None),
            (control.USER_INFO_LOGIN_URL, "", 401, login),
            (control.USER_INFO_LOGIN_URL, "https://sso.other.invalid/x", 401, "https://sso.other.invalid/x"),
            (control.USER_INFO_OTHER_BODY, "", 401, "not signed in"),
            (control.USER_INFO_OTHER_BODY, "<html>maintenance</html>", 401, "<html>maintenance</html>"),
        ]
        for mode, body, status, expected in cases:
            with self.subTest(mode=mode, body=body):
                self.service.behave(user_info=mode, user_info_body=body)
                got, headers, text = curl(self.service.url("/api/v1/userinfo"))
                self.assertEqual(got, status)
                if expected is None:
                    self.assertTrue(json.loads(text)["signedIn"])
                else:
                    self.assertEqual(text.decode(), expected)
        self.service.behave(user_info=control.USER_INFO_NO_ANSWER)
        status, code, _ = curl("--max-time", "1", self.service.url("/api/v1/userinfo"))
        self.assertEqual((status, code), (0, 28))  # curl's time-out: no answer at all
        records, _ = self.service.records("HTTP GET /api/v1/userinfo")
        self.assertEqual(len(records), len(cases) + 1)
        self.assertTrue(any(m.key == "user-agent" and m.value.startswith(b"curl/") for m in records[0].metadata))

    def test_user_information_as_the_catalogue_says(self):
        def login_settings(folder):
            path = os.path.join(folder, "catalogue.json")
            with open(path) as f:
                settings = json.load(f)
            settings["userinfo"]["answer"] = "login"
            with open(path, "w") as f:
                json.dump(settings, f)
        other = Service(catalogue_setup=login_settings)
        try:
            status, _, body = curl(other.url("/api/v1/userinfo"))
            self.assertEqual((status, body.decode()), (401, "https://login.kestrix.invalid/sso?next=assets"))
        finally:
            self.assertEqual(other.stop(), 0)

    def page_items(self, body):
        return re.findall(r'<div class="package" draggable="true" data-id="([^"]*)"[^>]*data-drag="([^"]*)"',
                          body.decode())

    def test_page_lists_every_package_with_its_drag_text_and_button(self):
        # The address the client opens: its query, then its importer id.
        query = "/?utm_campaign=astrel&utm_source=Kestrix+2.0.1&utm_medium=Kestrix+2.0.1&importer_id="
        status, headers, body = curl(self.service.url(query + IMPORTER_ID))
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        items = self.page_items(body)
        self.assertEqual(sorted(i for i, _ in items), sorted([MATERIAL, SHELF, CEILING, HDRI, SPOT, CRATE]))
        for package, drag in items:
            text = html.unescape(drag)
            # What the application's drop check and its request parser take.
            self.assertTrue(text.startswith('{"id":"' + package + '"'), text)
            self.assertIn("astrel-asset", text)
            request = json.loads(text)
            self.assertEqual(request["id"], package)
            self.assertEqual(request["options"], {"triplanarMapping": False, "realWorldScale": False})
        self.assertEqual(body.decode().count('<button type="submit">Import</button>'), 6)
        self.assertEqual(body.decode().count('name="importer_id" value="%s"' % IMPORTER_ID), 6)
        for name in ("Oak Planks", "Oak Wall Shelf", "Ceiling Panel", "Studio Sky", "Narrow Spot", "Locked Crate"):
            self.assertIn(name, body.decode())
        status, headers, png = curl(self.service.url("/preview/%s.png" % MATERIAL))
        self.assertEqual((status, headers["content-type"], png[:8]), (200, "image/png", b"\x89PNG\r\n\x1a\n"))

    def test_an_empty_library_says_so_on_its_page(self):
        def empty(folder):
            for entry in os.listdir(folder):
                if os.path.isdir(os.path.join(folder, entry)):
                    shutil.rmtree(os.path.join(folder, entry))
        service = Service(catalogue_setup=empty)
        self.addCleanup(service.stop)
        status, _, body = curl(service.url("/"))
        self.assertEqual(status, 200)
        self.assertEqual(self.page_items(body), [])
        self.assertIn("The library holds no packages: %s has no folder with a package.json."
                      % html.escape(os.path.realpath(service.catalogue)), body.decode())
        # A library with packages has no such note.
        self.assertNotIn("holds no packages", curl(self.service.url("/"))[2].decode())

    def test_import_button_reaches_the_registered_importer(self):
        importer = self.importer(registration(name="Scene"))
        form = "package_id=%s&importer_id=%s&triplanar_mapping=1&real_world_scale=0" % (SHELF, IMPORTER_ID)
        status, headers, _ = curl("-d", form, self.service.url("/import"))
        self.assertEqual(status, 303)
        self.assertEqual(headers["location"], "/?imported=%s&importer_id=%s" % (SHELF, IMPORTER_ID))
        message = importer.next()
        self.assertEqual((message.importer.process_id, message.importer.importer_id, message.package_id,
                          message.revision_number), (os.getpid(), IMPORTER_ID, SHELF, 2))
        self.assertEqual((message.options.triplanar_mapping, message.options.real_world_scale), (True, False))
        # Without an importer id the latest registration takes it; the page says who imports.
        curl("-d", "package_id=" + MATERIAL, self.service.url("/import"))
        self.assertEqual(importer.next().package_id, MATERIAL)
        status, _, body = curl(self.service.url("/?imported=" + MATERIAL))
        self.assertIn("Importing into Scene (process %d)" % os.getpid(), body.decode())
        self.assertIn("Sent Oak Planks to the importer.", body.decode())

    def test_import_button_downloads_a_package_first(self):
        self.own_service()
        importer = self.importer(registration(name="Scene"))
        availability = self.availability()
        self.service.behave(download_bytes_per_second=2500000)  # a second for the 2.5 MB
        self.assertIn("Not downloaded (3 MB)", curl(self.service.url("/"))[2].decode())
        started = time.monotonic()
        status, headers, _ = curl("-d", "package_id=" + SPOT, self.service.url("/import"))
        self.assertEqual((status, headers["location"]), (303, "/?downloading=" + SPOT))
        body = curl(self.service.url(headers["location"]))[2].decode()
        self.assertIn("Downloading Narrow Spot; it goes to the importer once it is downloaded.", body)
        self.assertRegex(body, r"Downloading \d+%")
        arrived, message = importer.messages.get(timeout=WAIT)
        self.assertGreaterEqual(arrived - started, 0.9)
        self.assertEqual((message.package_id, message.revision_number), (SPOT, 1))
        self.assertEqual([availability.next().status for _ in range(2)], [DOWNLOADING, READY])
        # The page the button led to, shown again, says how the download went.
        body = curl(self.service.url(headers["location"]))[2].decode()
        self.assertIn("Downloaded Narrow Spot and sent it to the importer.", body)
        self.assertNotIn("it goes to the importer", body)
        # A download that fails imports nothing, and its page says so.
        status, headers, _ = curl("-d", "package_id=" + CRATE, self.service.url("/import"))
        self.assertEqual(headers["location"], "/?downloading=" + CRATE)
        self.assertEqual([availability.next().status for _ in range(2)], [DOWNLOADING, UNABLE])
        body = curl(self.service.url(headers["location"]))[2].decode()
        self.assertIn('<div class="error">The download of Locked Crate failed; nothing was sent to the importer.',
                      body)
        self.assertNotIn("it goes to the importer", body)
        self.service.control.PushImport(control.PushImportRequest(
            response=import_api.WaitForImportResponse(package_id=CEILING).SerializeToString()))
        self.assertEqual(importer.next().package_id, CEILING)
        body = curl(self.service.url("/"))[2].decode()
        self.assertEqual((body.count("Downloaded"), body.count("Download failed")), (5, 1))

    def test_import_button_errors(self):
        self.assertEqual(curl("-d", "package_id=" + SHELF, self.service.url("/import"))[0], 409)
        self.importer()
        cases = [(["-d", "package_id=11111111-2222-3333-4444-555555555555"], "/import", 404),
                 (["-d", "package_id=" + SHELF + "&importer_id=someone-else"], "/import", 409),
                 ([], "/import", 405),
                 ([], "/nothing-here", 404),
                 (["-X", "POST", "-d", "x"], "/api/v1/userinfo", 405),
                 (["-H", "Transfer-Encoding: chunked", "-d", "a=b"], "/import", 501),
                 (["-H", "Content-Length: 99999999"], "/import", 413)]
        for args, path, status in cases:
            with self.subTest(path=path, args=args):
                self.assertEqual(curl(*args, self.service.url(path))[0], status)

    def test_garbage_on_the_port_gets_an_http_error_and_the_service_goes_on(self):
        for payload in (b"HELLO\r\n\r\n", b"GET nopath HTTP/1.1\r\n\r\n", b"GET / HTTP/1.1\r\nbad line\r\n\r\n",
                        b"PRI * HTTP/1.1\r\n\r\n"):
            with self.subTest(payload=payload):
                with socket.create_connection(("127.0.0.1", self.service.port), timeout=WAIT) as s:
                    s.sendall(payload)
                    answer = s.recv(4096)
                self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer)
        self.assertEqual(curl(self.service.url("/api/v1/userinfo"))[0], 200)
        self.service.state.GetApplicationState(state_api.GetApplicationStateRequest(), timeout=WAIT)

    def test_https_port_serves_the_same_interface(self):
        base = "https://localhost:%d" % self.service.https_port
        status, _, body = curl("--cacert", self.cert, base + "/api/v1/userinfo")
        self.assertEqual(status, 200)
        status, _, body = curl("--cacert", self.cert, base + "/?importer_id=" + IMPORTER_ID)
        self.assertEqual((status, len(self.page_items(body))), (200, 6))
        importer = self.importer()
        status, _, _ = curl("--cacert", self.cert, "-d", "package_id=" + CEILING, base + "/import")
        self.assertEqual(status, 303)
        self.assertEqual(importer.next().package_id, CEILING)
        # Plain HTTP on the TLS port is no request there.
        self.assertEqual(curl("http://127.0.0.1:%d/" % self.service.https_port)[0], 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--part", choices=("grpc", "http"), required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--catalogue", required=True)
    ARGS, rest = parser.parse_known_args()
    tests = unittest.defaultTestLoader.loadTestsFromTestCase(GrpcTest if ARGS.part == "grpc" else HttpTest)
    if rest:
        tests = unittest.TestSuite(t for t in tests if any(r in t.id() for r in rest))
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
