// A callable value: a plain function pointer, or a shared wrapper of any other function object.
// Copies share the wrapper, so every copy calls the same object with the same captured state.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/shared_ptr.h"

namespace Verrin {

template <class Signature>
class Function;

namespace Detail {

template <class Signature>
class WrapperFunctionBase;

template <class R, class... Args>
class WrapperFunctionBase<R(Args...)> {
public:
    virtual ~WrapperFunctionBase() = default;
    virtual R call(Args... args) = 0;
};

template <class F, class Signature>
class WrapperFunction;

template <class F, class R, class... Args>
class WrapperFunction<F, R(Args...)> final : public WrapperFunctionBase<R(Args...)> {
public:
    template <class G>
    explicit WrapperFunction(G&& f) : m_function(std::forward<G>(f)) {}
    R call(Args... args) override { return m_function(std::forward<Args>(args)...); }

private:
    F m_function;
};

}  // namespace Detail

template <class R, class... Args>
class Function<R(Args...)> {
public:
    using Plain = R (*)(Args...);

    Function() noexcept = default;
    Function(std::nullptr_t) noexcept {}
    Function(Plain plain) noexcept : m_plain(plain) {}
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Function> && !std::is_same_v<std::decay_t<F>, Plain> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) Function(F&& f)
        : m_wrapper(makeSharedPtr<Detail::WrapperFunction<std::decay_t<F>, R(Args...)>>(std::forward<F>(f))) {
    }
    Function(const Function&) noexcept = default;
    Function(Function&& o) noexcept : m_wrapper(std::move(o.m_wrapper)), m_plain(o.m_plain) {
        o.m_plain = nullptr;
    }
    Function& operator=(const Function&) noexcept = default;
    Function& operator=(Function&& o) noexcept {
        m_wrapper = std::move(o.m_wrapper);
        m_plain = o.m_plain;
        o.m_plain = nullptr;
        return *this;
    }

    // An empty function must not be called.
    R operator()(Args... args) const {
        if (m_plain) return m_plain(std::forward<Args>(args)...);
        return m_wrapper->call(std::forward<Args>(args)...);
    }
    explicit operator bool() const noexcept { return m_plain || m_wrapper; }
    bool isPlain() const noexcept { return m_plain != nullptr; }
    // How many functions share the wrapper (0 for a plain or empty one).
    int32_t sharedCount() const noexcept { return m_wrapper.useCount(); }

private:
    friend struct Detail::LayoutCheck;
    SharedPtr<Detail::WrapperFunctionBase<R(Args...)>> m_wrapper;
    Plain m_plain = nullptr;
};

static_assert(sizeof(Function<void()>) == 24);

}  // namespace Verrin
