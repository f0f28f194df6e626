// The property descriptions every renderer object of the process is built with.
#pragma once

namespace nebx {
class PropertyDescriptionsManager;
}

namespace kestrix {

// The process-wide registry of property descriptions, created on first use and never deleted.
nebx::PropertyDescriptionsManager& sharedPropertyDescriptions();

}  // namespace kestrix
