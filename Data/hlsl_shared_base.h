// Record layouts shared by the CPU code that writes them and the kernels that read them,
// each held once in Data/records/ with its size checked; this header gathers them all.
#pragma once

#include "Data/records/ambient_occlusion.h"
#include "Data/records/brdf.h"
#include "Data/records/camera.h"
#include "Data/records/constant_blocks.h"
#include "Data/records/debug_block.h"
#include "Data/records/dispatch_control.h"
#include "Data/records/frame_constants.h"
#include "Data/records/generate_mips.h"
#include "Data/records/geometry.h"
#include "Data/records/gizmos.h"
#include "Data/records/image_options.h"
#include "Data/records/instance.h"
#include "Data/records/lights.h"
// light_tree_records.h
#include "Data/records/material.h"
#include "Data/records/per_frame.h"
#include "Data/records/query_results.h"
#include "Data/records/registers.h"
#include "Data/records/resampling.h"
#include "Data/records/shader_identifiers.h"
#include "Data/records/shader_table.h"
#include "Data/records/shading_graph_nodes.h"
#include "Data/records/subdivision.h"
