// SPDX-License-Identifier: MIT
#pragma once

#include "platform/UrlRequest.h"
#include "platform/View.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform {

// A top-level GTK window that shows a tree of views: each view becomes a
// fixed-position container at its frame, painted with its background colour,
// hidden and faded as the view says; a web view's widget fills its
// container, under the web view's own subviews. The window follows the tree
// on every frame of its frame clock (and on `sync`); resizing the window
// resizes the root view. Main thread only; GTK must be initialised.
class GtkViewWindow final {
public:
    GtkViewWindow(std::shared_ptr<View> root, const std::string& title);
    ~GtkViewWindow();
    GtkViewWindow(const GtkViewWindow&) = delete;
    GtkViewWindow& operator=(const GtkViewWindow&) = delete;

    void show();
    // Brings the widgets in line with the view tree now.
    void sync();
    // Writes what the window shows (web pages included) as a PNG file.
    std::optional<Error> writeSnapshotPng(const std::filesystem::path& file);

    GtkWidget* window() const { return m_window; }
    const std::shared_ptr<View>& root() const { return m_root; }

    // The window size changed: the root view takes it.
    void windowResized(int width, int height);

private:
    struct Node {
        std::weak_ptr<View> view;
        GtkWidget* box { nullptr };      // the view's GtkFixed, owned (one reference)
        GtkWidget* content { nullptr };  // a web view's widget inside the box, not owned
        bool seen { false };
    };

    GtkWidget* syncView(const std::shared_ptr<View>& view);
    void dropNode(const View* view);

    std::shared_ptr<View> m_root;
    GtkWidget* m_window { nullptr };
    std::map<const View*, Node> m_nodes;
    unsigned m_tickCallback { 0 };
};

}  // namespace platform
