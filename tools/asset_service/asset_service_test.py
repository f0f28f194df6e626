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
import asset_service_control_pb2 as control
import asset_service_control_pb2_grpc as control_grpc

ARGS = None
MATERIAL = "5b7d2c1e-8f3a-4d6b-9c2e-1a4f6e8b0d3c"
SHELF = "9e1f4a6c-2b8d-4f3e-a5c7-6d0b2e9f1a48"
CEILING = "c2a8e4f6-1d3b-4a5c-8e7f-9b0d1c2e3f46"
HDRI = "7a3e5c1b-9d2f-4e6a-b8c0-2f4e6a8c0e13"
SPOT = "4d6f8a0c-3e5b-47d9-a1c3-5e7f9b1d3f57"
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


class Importer:
    """An open WaitForImport stream read on a thread of its own."""

    def __init__(self, service, request=None, metadata=None):
        self.service = service
        self.request = request or registration()
        self.messages = queue.Queue()
        self.end = None
        self.done = threading.Event()
        self.call = service.imports.WaitForImport(self.request, metadata=metadata)
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.time() + WAIT
        while not any(i.importer_id == self.request.importer.importer_id and i.connected
                      for i in service.records()[1]):
            if time.time() > deadline:
                raise AssertionError("the importer never registered")
            time.sleep(0.01)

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

    def importer(self, *args, **kwargs):
        i = Importer(self.service, *args, **kwargs)
        self.importers.append(i)
        return i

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
        self.assertEqual(state.configuration_info.frontend_url, "http://localhost:30305")
        self.assertTrue(state.configuration_info.backend_url)
        self.assertTrue(state.configuration_info.log_file_directory)
        self.assertTrue(state.connection_info.online)
        self.assertTrue(state.HasField("download_state"))
        self.assertEqual(len(state.download_state.downloading_packages), 0)
        self.assertEqual([i.importer.name for i in state.importers.importers], ["Scene"])
        self.assertEqual(state.importers.importers[0].host.version, "2.0.1")
        records, _ = self.service.records("GetApplicationState")
        self.assertEqual(len(records), 1)
        self.assertEqual(records[0].request, b"")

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
                self.assertTrue(importer.done.wait(WAIT))
                if code == grpc.StatusCode.OK:
                    self.assertEqual(importer.end, grpc.StatusCode.OK)
                else:
                    self.assertEqual((importer.end.code(), importer.end.details()), (code, message))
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
            # Services of the protocol that are not served at all.
            lambda: raw_call(self.service, "/content.v1beta2.PackagesAPI/FindPackageById", b""),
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
        self.assertEqual(sorted(i for i, _ in items), sorted([MATERIAL, SHELF, CEILING, HDRI, SPOT]))
        for package, drag in items:
            text = html.unescape(drag)
            # What the application's drop check and its request parser take.
            self.assertTrue(text.startswith('{"id":"' + package + '"'), text)
            self.assertIn("astrel-asset", text)
            request = json.loads(text)
            self.assertEqual(request["id"], package)
            self.assertEqual(request["options"], {"triplanarMapping": False, "realWorldScale": False})
        self.assertEqual(body.decode().count('<button type="submit">Import</button>'), 5)
        self.assertEqual(body.decode().count('name="importer_id" value="%s"' % IMPORTER_ID), 5)
        for name in ("Oak Planks", "Oak Wall Shelf", "Ceiling Panel", "Studio Sky", "Narrow Spot"):
            self.assertIn(name, body.decode())
        status, headers, png = curl(self.service.url("/preview/%s.png" % MATERIAL))
        self.assertEqual((status, headers["content-type"], png[:8]), (200, "image/png", b"\x89PNG\r\n\x1a\n"))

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
        self.assertEqual((status, len(self.page_items(body))), (200, 5))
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
