// Findings of work that runs out of order (builds of one list on the worker pool) are held
// back and recorded later in list order, so the findings read the same as a serial run.
#pragma once

#include <string>
#include <vector>

namespace softgpu::detail {

// While set, this thread's findings go to `into` instead of being recorded; null ends it.
void captureValidationFindings(std::vector<std::string>* into);
// Records findings held back before, in their order.
void recordValidationFindings(const std::vector<std::string>& findings);

}  // namespace softgpu::detail
