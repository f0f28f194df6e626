#!/usr/bin/env bash
# The local asset service driven by a Python gRPC client and by curl (asset_service_test.py).
# Arguments: the source folder, the build folder, the part (grpc or http), the service as
# started ("pelmarservice.exe"), and the folders of the protocol's and the control interface's
# Python modules.
set -euo pipefail
top=$1
part=$3
service=$4
export PYTHONPATH="$5:$6"
# Debian's Python has the protobuf and gRPC runtimes; another python3 first on PATH may not.
exec /usr/bin/python3 "$top/tools/asset_service/asset_service_test.py" --part "$part" --service "$service" \
    --catalogue "$top/tests/data/asset_catalogue"
