// No C++ exception may cross an exported C function (it would end the
// calling program): every export runs its body through guarded().
#pragma once

#include <type_traits>

namespace zqsim {

template <typename F, typename R = std::invoke_result_t<F&>>
R guarded(R failure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename F>
void guarded(F&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

}  // namespace zqsim
