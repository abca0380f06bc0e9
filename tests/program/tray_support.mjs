// A panel's side of the notification-area icon, for the program tests: a stand-in StatusNotifierWatcher on
// the session bus and a view of a registered item's properties, menu and methods.

import assert from 'node:assert/strict';

import dbus from 'dbus-next';

import { waitFor } from './support.mjs';

const { Interface } = dbus.interface;
const { Variant } = dbus;

export const itemInterface = 'org.kde.StatusNotifierItem';
const menuInterface = 'com.canonical.dbusmenu';
const DBUS_NAME_FLAG_DO_NOT_QUEUE = 4;
const DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER = 1;

// A stand-in for the panel's StatusNotifierWatcher: it owns the watcher's name on the session bus and records
// every item that registers.
class StandInWatcher extends Interface {
    constructor() {
        super('org.kde.StatusNotifierWatcher');
        this.registered = [];
    }

    RegisterStatusNotifierItem(service) {
        this.registered.push(service);
    }
}
StandInWatcher.configureMembers({
    methods: { RegisterStatusNotifierItem: { inSignature: 's', outSignature: '' } },
});

export async function startWatcher() {
    const bus = dbus.sessionBus();
    const watcher = new StandInWatcher();
    bus.export('/StatusNotifierWatcher', watcher);
    const reply = await bus.requestName('org.kde.StatusNotifierWatcher', DBUS_NAME_FLAG_DO_NOT_QUEUE);
    assert.equal(reply, DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER, 'the stand-in owns the watcher name');
    return {
        watcher,
        stop: () => bus.disconnect(),
    };
}

// A panel's view of the item registered as `service`: its properties, its menu and its methods.
export async function openItem(bus, service) {
    const item = await bus.getProxyObject(service, '/StatusNotifierItem');
    const properties = item.getInterface('org.freedesktop.DBus.Properties');
    const menuPath = (await properties.Get(itemInterface, 'Menu')).value;
    const menu = (await bus.getProxyObject(service, menuPath)).getInterface(menuInterface);
    return {
        item: item.getInterface(itemInterface),
        property: async (name) => (await properties.Get(itemInterface, name)).value,
        properties: async () => properties.GetAll(itemInterface),
        menu,
        // The whole menu as plain rows: { id, label, enabled, type, children } with dbusmenu's numeric ids.
        async layout() {
            const [, root] = await menu.GetLayout(0, -1, []);
            const rows = (node) =>
                node[2].map(({ value: [id, props, children] }) => ({
                    id,
                    label: props.label?.value,
                    enabled: props.enabled?.value ?? true,
                    type: props.type?.value ?? 'standard',
                    visible: props.visible?.value ?? true,
                    submenu: props['children-display']?.value === 'submenu',
                    children: rows([id, props, children]),
                }));
            return rows(root);
        },
        click: (id) => menu.Event(id, 'clicked', new Variant('s', ''), 0),
    };
}

export async function waitForRegistration(watcher, what = 'the item to register with the watcher') {
    return waitFor(() => watcher.registered.at(-1), { what });
}
