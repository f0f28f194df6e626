// Shared set-up of the device-layer tests: a software adapter with validation on, one
// nebx::Device with its direct and copy wrappers, and a capture of the log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/softgpu.h"
#include "sdkutils/log/log_capture_test.h"
#include "sdkutils/log/process_flags.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"

namespace nebx::testing {

using LogCapture = ::kestrix::testing::LogCapture;

// No message boxes; validation on, its handler silent and its old messages dropped.
inline void startQuietValidation() {
    kestrix::suppressMessageBoxes = true;
    softgpu::setValidationEnabled(true);
    softgpu::setValidationHandler([](const char*, void*) {}, nullptr);
    softgpu::takeValidationMessages();
}

// Every validation message since the start fails the test.
inline void failOnValidationMessages() {
    for (const std::string& m : softgpu::takeValidationMessages()) ADD_FAILURE() << "validation: " << m;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        startQuietValidation();
        softgpu::setAdapterConfigs(adapterConfigs());
        adapter = softgpu::adapters()[0];
        ASSERT_EQ(softgpu::createDevice(adapter.get(), softgpu::FeatureLevel::Level12_0, d3d), softgpu::kOk);
        softgpu::Ref<softgpu::CommandQueue> directQueue, copyQueue;
        direct = new CommandWrapper(d3d, 1, directQueue, 2, softgpu::CommandListType::Direct);
        copy = new CommandWrapper(d3d, 1, copyQueue, 2, softgpu::CommandListType::Copy);
        DeviceProfile profile;
        profile.name = "Kestrix Software GPU";
        profile.dedicatedVideoMemory = adapter->config().dedicatedVideoMemory;
        device = std::make_unique<Device>(d3d, 1, adapter, direct, copy, profile);
    }
    void TearDown() override {
        // Wrappers keep pooled buffers alive, so they go before the memory managers.
        direct->release();
        copy->release();
        device.reset();
        failOnValidationMessages();
    }
    virtual std::vector<softgpu::AdapterConfig> adapterConfigs() { return {softgpu::AdapterConfig{}}; }

    softgpu::HeapProperties heap(softgpu::HeapType type) {
        softgpu::HeapProperties p;
        p.type = type;
        return p;
    }
    uint64_t localUsage() { return adapter->usage(softgpu::MemorySegmentGroup::Local); }
    // A w x h RGBA8 render target in RENDER_TARGET, with its view in a heap of its own.
    void makeRenderTarget(uint32_t w, uint32_t h, softgpu::Ref<softgpu::Resource>& target,
                          softgpu::Ref<softgpu::DescriptorHeap>& viewHeap,
                          softgpu::CpuDescriptorHandle& view) {
        ASSERT_EQ(d3d->createCommittedResource(
                      heap(softgpu::HeapType::Default), softgpu::HeapFlags::None,
                      softgpu::ResourceDesc::texture2D(softgpu::Format::R8G8B8A8Unorm, w, h, 1, 1,
                                                       softgpu::ResourceFlags::AllowRenderTarget),
                      softgpu::ResourceStates::RenderTarget, target),
                  softgpu::kOk);
        softgpu::DescriptorHeapDesc d;
        d.type = softgpu::DescriptorHeapType::Rtv;
        d.numDescriptors = 1;
        ASSERT_EQ(d3d->createDescriptorHeap(d, viewHeap), softgpu::kOk);
        view = viewHeap->getCpuDescriptorHandleForHeapStart();
        d3d->createRenderTargetView(target.get(), nullptr, view);
    }

    LogCapture log;
    softgpu::Ref<softgpu::Adapter> adapter;
    softgpu::Ref<softgpu::Device> d3d;
    CommandWrapper* direct = nullptr;
    CommandWrapper* copy = nullptr;
    std::unique_ptr<Device> device;
};

// A fixture of `Base` on one adapter of `Nodes` nodes.
template <class Base, uint32_t Nodes>
class OnNodes : public Base {
protected:
    std::vector<softgpu::AdapterConfig> adapterConfigs() override {
        softgpu::AdapterConfig c;
        c.nodeCount = Nodes;
        return {c};
    }
};

}  // namespace nebx::testing
