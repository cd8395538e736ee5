// Runs varnel-go-lsp through vscode-languageclient for Go documents (saved or not), and makes
// every failure to start it, and a server that keeps crashing, a message naming the program it
// tried, with a button that opens the output channel where the details are.
import * as fs from 'fs';
import * as vscode from 'vscode';
import {
  CloseAction,
  ErrorAction,
  LanguageClient,
  LanguageClientOptions,
  RevealOutputChannelOn,
  ServerOptions,
  State,
} from 'vscode-languageclient/node';
import { RegionsMode } from './regions';

export type ServerState = 'starting' | 'running' | 'stopped' | 'failed';

// Restarts allowed within `crashWindowMs` before the server is given up on.
const maxRestarts = 4;
const crashWindowMs = 3 * 60 * 1000;

export class ServerSession implements vscode.Disposable {
  private client: LanguageClient | undefined;
  private crashes: number[] = [];
  private readonly stateListeners: Array<(state: ServerState) => void> = [];
  private currentState: ServerState = 'stopped';

  constructor(private readonly output: vscode.OutputChannel) {}

  get state(): ServerState {
    return this.currentState;
  }

  // The running client, for requests; undefined while none runs.
  get running(): LanguageClient | undefined {
    return this.currentState === 'running' ? this.client : undefined;
  }

  onStateChange(listener: (state: ServerState) => void): void {
    this.stateListeners.push(listener);
  }

  async start(program: string, regions: RegionsMode): Promise<void> {
    await this.stop();
    this.crashes = [];
    if (!makeRunnable(program, this.output)) {
      this.setState('failed');
      this.reportFailure(`Varnel: the language server ${program} does not exist or cannot be run.`);
      return;
    }
    // A server that never answered initialize is not restarted: start() reports it.
    let hasRun = false;
    const serverOptions: ServerOptions = { command: program, args: [] };
    const clientOptions: LanguageClientOptions = {
      documentSelector: [{ language: 'go' }],
      initializationOptions: { lockRegions: regions },
      outputChannel: this.output,
      // The client's own messages about a failing server would pile up beside this extension's
      // one (which names the program); its details stay in the channel.
      revealOutputChannelOn: RevealOutputChannelOn.Never,
      // The server's own failures are reported here, with the program's path.
      errorHandler: {
        error: () => ({ action: ErrorAction.Continue, handled: true }),
        closed: () => this.onClosed(program, hasRun),
      },
    };
    const client = new LanguageClient('varnel', 'Varnel', serverOptions, clientOptions);
    this.client = client;
    client.onDidChangeState((change) => {
      if (this.client !== client) return;
      // The client turns Running before it has sent didOpen for the documents already open: a
      // request then would find none. The first start counts as running once start() is done;
      // a restart, when the client says so (a request that overtakes is asked again).
      if (change.newState === State.Running) {
        if (hasRun) this.setState('running');
      } else if (change.newState === State.Starting) this.setState('starting');
      else if (this.currentState !== 'failed') this.setState('stopped');
    });
    this.setState('starting');
    try {
      await client.start();
      if (this.client !== client) return;
      hasRun = true;
      this.setState('running');
    } catch (error) {
      if (this.client !== client) return;
      this.setState('failed');
      this.output.appendLine(`Starting ${program} failed: ${String(error)}`);
      this.reportFailure(`Varnel: the language server ${program} failed to start.`);
    }
  }

  async stop(): Promise<void> {
    const client = this.client;
    this.client = undefined;
    this.setState('stopped');
    if (client && client.needsStop()) {
      try {
        await client.stop(2000);
      } catch (error) {
        this.output.appendLine(`Stopping the language server: ${String(error)}`);
      }
    }
  }

  dispose(): void {
    void this.stop();
  }

  private onClosed(program: string, hasRun: boolean): { action: CloseAction; handled: boolean } {
    if (!hasRun) return { action: CloseAction.DoNotRestart, handled: true };
    const now = Date.now();
    this.crashes = this.crashes.filter((time) => now - time < crashWindowMs);
    this.crashes.push(now);
    if (this.crashes.length <= maxRestarts) {
      this.output.appendLine(`The language server ${program} stopped; restarting it.`);
      return { action: CloseAction.Restart, handled: true };
    }
    this.setState('failed');
    this.reportFailure(
      `Varnel: the language server ${program} stopped ${this.crashes.length} times in 3 minutes and is not restarted.`,
    );
    return { action: CloseAction.DoNotRestart, handled: true };
  }

  private reportFailure(message: string): void {
    const openOutput = 'Open Output';
    void vscode.window.showErrorMessage(message, openOutput).then((choice) => {
      if (choice === openOutput) this.output.show(true);
    });
  }

  private setState(state: ServerState): void {
    if (state === this.currentState) return;
    this.currentState = state;
    for (const listener of this.stateListeners) listener(state);
  }
}

// Whether `program` can be run. A package unpacked without the executable bit (some unzip
// tools drop it) is given it back, once.
function makeRunnable(program: string, output: vscode.OutputChannel): boolean {
  if (!fs.existsSync(program)) {
    output.appendLine(`The language server ${program} does not exist.`);
    return false;
  }
  if (process.platform === 'win32') return true;
  try {
    fs.accessSync(program, fs.constants.X_OK);
    return true;
  } catch {
    try {
      fs.chmodSync(program, 0o755);
      return true;
    } catch (error) {
      output.appendLine(`The language server ${program} is not executable: ${String(error)}`);
      return false;
    }
  }
}
