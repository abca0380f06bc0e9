/*
 * Creating a menu flattens its item tree into one map of entry states keyed by id, and that map
 * sits in a block shared by the host, its menu, the menu's entries and the icon. A label, enabled
 * or tooltip change made through those objects lands in the shared block, where the host's getters
 * read it back. Creating the icon hands over the menu and the handlers, so a simulated click needs
 * a successful create_icon first. One mutex in the shared block guards the state that both sides
 * touch.
 */
#pragma once

// The notification area as a recorder: the menu as it was created, the current label and enabled state of
// every entry, the icon's tooltip, and the handlers the program attached, so a test can click. Either
// creation can be made to fail with a text. Safe to call from any thread.

#include "platform/tray_host.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeTrayHost final : public TrayHost {
public:
    struct EntryState {
        std::string label;
        bool enabled = true;
    };

    Result<std::unique_ptr<TrayMenu>> create_menu(const std::vector<TrayMenuItem>& items) override {
        std::lock_guard guard(m_shared->lock);
        // Checked before anything is stored, so a failed creation leaves the recorded items and
        // entries as they were.
        if (m_menu_failure)
            return make_error(*m_menu_failure);
        m_items = items;
        auto menu = std::make_unique<Menu>(m_shared);
        add_entries(*menu, items);
        return std::unique_ptr<TrayMenu>(std::move(menu));
    }

    Status create_icon(const std::string& id, const std::string& tooltip, std::unique_ptr<TrayMenu> menu,
                       TrayHandlers handlers) override {
        // On the failure path below, the host keeps neither the menu nor the handlers, and the
        // menu passed in is destroyed on return.
        std::lock_guard guard(m_shared->lock);
        if (m_icon_failure)
            return make_error(*m_icon_failure);
        m_icon_id = id;
        m_shared->tooltip = tooltip;
        m_menu = std::move(menu);
        m_handlers = std::move(handlers);
        m_icon = std::make_shared<Icon>(m_shared);
        return Status::success();
    }

    // Null until create_icon has succeeded, and for an id other than the one given there.
    std::shared_ptr<TrayIcon> find_icon(std::string_view id) override {
        std::lock_guard guard(m_shared->lock);
        if (m_icon && id == m_icon_id)
            return m_icon;
        return nullptr;
    }

    void fail_menu(std::string text) { m_menu_failure = std::move(text); }
    void fail_icon(std::string text) { m_icon_failure = std::move(text); }
    // Later label, enabled and tooltip changes fail (and change nothing).
    void fail_changes() {
        std::lock_guard guard(m_shared->lock);
        // Nothing sets this back to false, so changes keep failing for the life of this fake.
        m_shared->changes_fail = true;
    }

    bool has_icon() const {
        std::lock_guard guard(m_shared->lock);
        return m_icon != nullptr;
    }
    std::vector<TrayMenuItem> items() const {
        std::lock_guard guard(m_shared->lock);
        return m_items;
    }
    // Uses find rather than operator[], so asking about an unknown id gives nullopt and adds no
    // entry.
    std::optional<EntryState> entry(const std::string& id) const {
        std::lock_guard guard(m_shared->lock);
        auto found = m_shared->entries.find(id);
        if (found == m_shared->entries.end())
            return std::nullopt;
        return found->second;
    }
    std::string tooltip() const {
        std::lock_guard guard(m_shared->lock);
        return m_shared->tooltip;
    }

    // What the user's clicks do: the program's handlers, called as the platform would.
    void click(std::string_view id) { handlers().menu(id); }
    void click_icon(TrayIconEvent event) { handlers().icon(event); }

private:
    // Held by shared_ptr, so an entry or icon kept by the program stays usable even after the host
    // is gone.
    struct Shared {
        mutable std::mutex lock;
        std::map<std::string, EntryState> entries;
        std::string tooltip;
        bool changes_fail = false;
    };

    class Entry final : public TrayMenuEntry {
    public:
        Entry(std::shared_ptr<Shared> shared, std::string id)
            : m_shared(std::move(shared)), m_id(std::move(id)) {}
        Status set_label(const std::string& label) override {
            return change([&](EntryState& entry) { entry.label = label; });
        }
        Status set_enabled(bool enabled) override {
            return change([&](EntryState& entry) { entry.enabled = enabled; });
        }

    private:
        // Lock, refusal check and edit happen in one step, so a refused change leaves the entry
        // untouched and a reader sees no half-made one.
        template <class Change> Status change(Change change) {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->changes_fail)
                return make_error("change refused");
            change(m_shared->entries[m_id]);
            return Status::success();
        }
        std::shared_ptr<Shared> m_shared;
        std::string m_id;
    };

    class Menu final : public TrayMenu {
    public:
        explicit Menu(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        // Takes no lock: m_entries is filled while create_menu runs and does not change after the
        // menu is handed out.
        std::shared_ptr<TrayMenuEntry> entry(std::string_view id) override {
            auto found = m_entries.find(std::string(id));
            return found == m_entries.end() ? nullptr : found->second;
        }
        void add(const std::string& id) { m_entries[id] = std::make_shared<Entry>(m_shared, id); }

    private:
        std::shared_ptr<Shared> m_shared;
        std::map<std::string, std::shared_ptr<TrayMenuEntry>> m_entries;
    };

    class Icon final : public TrayIcon {
    public:
        explicit Icon(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        Status set_tooltip(const std::string& tooltip) override {
            std::lock_guard guard(m_shared->lock);
            if (m_shared->changes_fail)
                return make_error("change refused");
            m_shared->tooltip = tooltip;
            return Status::success();
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    // With the lock held.
    void add_entries(Menu& menu, const std::vector<TrayMenuItem>& items) {
        // Ids share one flat map at every depth: a submenu holding entries "a" and "b" yields both
        // beside the top-level ones. If an id repeats, the later item's state wins.
        for (const TrayMenuItem& item : items) {
            if (item.kind == TrayMenuItem::Kind::entry) {
                m_shared->entries[item.id] = EntryState{item.label, item.enabled};
                menu.add(item.id);
            }
            // Runs for items of every kind, so entries below a non-entry item are found too; an
            // empty child list ends the recursion.
            add_entries(menu, item.children);
        }
    }

    // Returns a copy so the lock is released before a handler runs; a handler that changes a label
    // takes the same non-recursive mutex and would otherwise deadlock.
    TrayHandlers handlers() const {
        std::lock_guard guard(m_shared->lock);
        return m_handlers;
    }

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::optional<std::string> m_menu_failure;
    std::optional<std::string> m_icon_failure;
    // The tree as passed in; later label and enabled changes show only in the shared entries.
    std::vector<TrayMenuItem> m_items;
    std::string m_icon_id;
    std::unique_ptr<TrayMenu> m_menu;
    std::shared_ptr<TrayIcon> m_icon;
    TrayHandlers m_handlers;
};

} // namespace velmora::testing
