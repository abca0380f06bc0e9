// A stand-in notification server on a private session bus of its own: it owns org.freedesktop.Notifications,
// records every Notify with its actions and hints and every CloseNotification, and presses a notification's
// button by sending ActionInvoked from its own connection, as a real server does (libnotify listens only to
// the server it called). Programs reach it through `busAddress` as their DBUS_SESSION_BUS_ADDRESS.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import dbus from 'dbus-next';

const { Interface } = dbus.interface;

class StandInNotifications extends Interface {
    constructor(capabilities) {
        super('org.freedesktop.Notifications');
        this.capabilities = capabilities;
        this.notified = [];
        this.closed = [];
        this.nextId = 0;
    }

    Notify(appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout) {
        const id = replacesId || ++this.nextId;
        // 64-bit integers (the sender's pid) arrive as BigInt, which JSON cannot show.
        const plain = (value) => (typeof value === 'bigint' ? Number(value) : value);
        const plainHints = Object.fromEntries(Object.entries(hints).map(([name, variant]) => [name, plain(variant.value)]));
        this.notified.push({ id, appName, summary, body, actions, hints: plainHints, expireTimeout });
        return id;
    }

    GetCapabilities() {
        return this.capabilities;
    }

    GetServerInformation() {
        return ['stand-in', 'velmora tests', '1.0', '1.2'];
    }

    CloseNotification(id) {
        this.closed.push(id);
        // 3: closed by a call to CloseNotification.
        this.NotificationClosed(id, 3);
    }

    ActionInvoked(id, actionKey) {
        return [id, actionKey];
    }

    NotificationClosed(id, reason) {
        return [id, reason];
    }
}
StandInNotifications.configureMembers({
    methods: {
        Notify: { inSignature: 'susssasa{sv}i', outSignature: 'u' },
        GetCapabilities: { inSignature: '', outSignature: 'as' },
        GetServerInformation: { inSignature: '', outSignature: 'ssss' },
        CloseNotification: { inSignature: 'u', outSignature: '' },
    },
    signals: {
        ActionInvoked: { signature: 'us' },
        NotificationClosed: { signature: 'uu' },
    },
});

// A bus without service activation, so that nothing real is ever started through it.
const busConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${os.tmpdir()}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Starts a dbus-daemon of its own and the server on it. `capabilities` are what GetCapabilities answers.
export async function startNotificationServer({ capabilities = ['actions', 'body'] } = {}) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-notifications-'));
    const configPath = path.join(folder, 'bus.conf');
    fs.writeFileSync(configPath, busConfig);
    const daemon = spawn('dbus-daemon', [`--config-file=${configPath}`, '--nofork', '--print-address=1'], {
        stdio: ['ignore', 'pipe', 'inherit'],
    });
    const busAddress = await new Promise((resolve, reject) => {
        let printed = '';
        daemon.stdout.setEncoding('utf8');
        daemon.stdout.on('data', (chunk) => {
            printed += chunk;
            if (printed.includes('\n'))
                resolve(printed.trim());
        });
        daemon.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
    });
    const bus = dbus.sessionBus({ busAddress });
    const server = new StandInNotifications(capabilities);
    bus.export('/org/freedesktop/Notifications', server);
    await bus.requestName('org.freedesktop.Notifications', dbus.NameFlag.DO_NOT_QUEUE);
    return {
        busAddress,
        server,
        // Presses the button `key` of notification `id`.
        press: (id, key) => server.ActionInvoked(id, key),
        stop() {
            bus.disconnect();
            daemon.kill();
            fs.rmSync(folder, { recursive: true, force: true });
        },
    };
}
