// The second base of the panel editors with tab pages (the light and scatter editors).
#pragma once

#include <QtPlugin>

class QTabWidget;

namespace kestrix {

// A panel with tabs; the main window keeps the current tab's text across a change of editor.
class TamiroTabbedInterface {
public:
    virtual ~TamiroTabbedInterface() = default;
    virtual QTabWidget* tabWidget() = 0;
};

}  // namespace kestrix

Q_DECLARE_INTERFACE(kestrix::TamiroTabbedInterface, "TamiroTabbedInterface")
