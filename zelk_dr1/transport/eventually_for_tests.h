#pragma once
// Tests of the transport and the session layer wait for what other threads do by polling,
// without a clock in the assertion: the bound only keeps a broken part from hanging.
#include <chrono>
#include <thread>

namespace zdr {

template <class F>
bool eventually(F&& holds) {
    for (int i = 0; i < 1000 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return holds();
}

}  // namespace zdr
