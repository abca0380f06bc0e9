// A sound server of the test's own: PipeWire, WirePlumber and pipewire-pulse in a private D-Bus session,
// runtime folder and home, with a stereo null sink as the only output and so the default one. The device
// monitors are off, so a machine's sound card is never opened. The program reaches the server through
// PULSE_SERVER; pactl sets and reads the sink's volume.

import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const execFileAsync = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const sinkName = 'velmora_test';
// PulseAudio's PA_VOLUME_NORM: a channel at this value is at 100 %.
export const volumeNorm = 65536;

const programs = ['dbus-run-session', 'pipewire', 'wireplumber', 'pipewire-pulse', 'pactl'];

// Why no server can be started here (a program missing), or null.
export function soundServerMissing() {
    const folders = (process.env.PATH ?? '').split(path.delimiter);
    const missing = programs.filter(
        (program) => !folders.some((folder) => fs.existsSync(path.join(folder, program))),
    );
    return missing.length > 0 ? `not installed: ${missing.join(', ')}` : null;
}

// Starts the server and returns once the null sink is the default output. The processes run in a process
// group of their own and end when stop() closes their standard input, or with the test process.
export async function startSoundServer() {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-sound-'));
    const runtimeDir = path.join(root, 'runtime');
    fs.mkdirSync(runtimeDir, { mode: 0o700 });
    const configHome = path.join(root, 'config');
    const wireplumberConfig = path.join(configHome, 'wireplumber', 'main.lua.d');
    fs.mkdirSync(wireplumberConfig, { recursive: true });
    fs.writeFileSync(
        path.join(wireplumberConfig, '51-velmora-test.lua'),
        'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n',
    );
    const env = {
        ...process.env,
        HOME: root,
        XDG_CONFIG_HOME: configHome,
        XDG_STATE_HOME: path.join(root, 'state'),
        XDG_RUNTIME_DIR: runtimeDir,
        // Nothing the servers ask of the system's services (the login manager, bluetooth, real-time
        // scheduling) reaches the machine's.
        DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(root, 'no-system-bus')}`,
    };
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'PULSE_SERVER'])
        delete env[name];
    const address = `unix:${path.join(runtimeDir, 'pulse', 'native')}`;

    // The shell ends the three servers as soon as its standard input closes; dbus-run-session then ends the
    // bus.
    const script = [
        'exec 3<&0',
        'pipewire </dev/null & a=$!',
        'wireplumber </dev/null & b=$!',
        'pipewire-pulse </dev/null & c=$!',
        'read -r _ <&3',
        'kill $c $b $a 2>/dev/null',
        'wait',
    ].join('\n');
    const child = spawn('dbus-run-session', ['--', 'sh', '-c', script], {
        env,
        stdio: ['pipe', 'pipe', 'pipe'],
        detached: true,
    });
    let log = '';
    for (const stream of [child.stdout, child.stderr]) {
        stream.setEncoding('utf8');
        stream.on('data', (chunk) => {
            log += chunk;
        });
    }
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.unref();
    for (const stream of [child.stdin, child.stdout, child.stderr])
        stream.unref();

    const pactl = async (...args) => {
        const { stdout } = await execFileAsync('pactl', args, {
            encoding: 'utf8',
            env: { ...env, PULSE_SERVER: address },
        });
        return stdout;
    };

    const server = {
        address,
        log: () => log,
        pactl,
        // The sink's channel volumes as the server holds them.
        async volumes() {
            const printed = await pactl('get-sink-volume', sinkName);
            return [...printed.matchAll(/: (\d+) \//g)].map((match) => Number(match[1]));
        },
        async setVolumes(...channels) {
            await pactl('set-sink-volume', sinkName, ...channels.map(String));
        },
        async stop() {
            child.stdin.end();
            const ended = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
            if (!ended) {
                try {
                    process.kill(-child.pid, 'SIGKILL');
                } catch {
                    // Gone already.
                }
                await exited;
            }
            fs.rmSync(root, { recursive: true, force: true });
        },
    };

    const deadline = Date.now() + 20000;
    const until = async (probe, what) => {
        for (;;) {
            try {
                if (await probe())
                    return;
            } catch {
                // Not up yet.
            }
            if (Date.now() > deadline || child.exitCode !== null) {
                await server.stop();
                throw new Error(`the sound server gave up waiting for ${what}; its log:\n${log}`);
            }
            await sleep(50);
        }
    };
    await until(async () => (await pactl('info')).length > 0, 'pipewire-pulse');
    try {
        await pactl('load-module', 'module-null-sink', `sink_name=${sinkName}`, 'channel_map=front-left,front-right');
    } catch (error) {
        await server.stop();
        throw error;
    }
    await until(async () => (await pactl('get-default-sink')).trim() === sinkName, 'the null sink as the default');
    return server;
}
