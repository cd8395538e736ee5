// The extension's entry point: starts varnel-go-lsp for Go documents (lenses, hovers,
// highlights and diagnostics come through the language client), shades the lines where a lock
// is held, and keeps both in step with the settings.
import * as os from 'os';
import * as vscode from 'vscode';
import { RegionsMode } from './regions';
import { ServerSession } from './server';
import { serverPath } from './serverPath';
import { Shading } from './shading';
import { StatusBar } from './statusBar';

const toggleCommand = 'varnel.toggleShading';

function settings(): { program: string; regions: RegionsMode; shading: boolean } {
  const configuration = vscode.workspace.getConfiguration('varnel');
  return {
    program: configuration.get<string>('server.path', ''),
    regions: configuration.get<string>('regions', 'flow') === 'pairing' ? 'pairing' : 'flow',
    shading: configuration.get<boolean>('shading', true),
  };
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  const output = vscode.window.createOutputChannel('Varnel');
  const session = new ServerSession(output);
  const initial = settings();
  const shading = new Shading(session, output, context.extensionUri, initial.shading, initial.regions);
  const statusBar = new StatusBar(toggleCommand);
  context.subscriptions.push(output, session, shading, statusBar);

  const programOf = (configured: string) =>
    serverPath(configured, context.extensionPath, process.platform, os.homedir());
  session.onStateChange((state) => {
    statusBar.update(state, shading.isShown);
    if (state === 'running') shading.refreshVisible();
  });
  statusBar.update(session.state, shading.isShown);

  context.subscriptions.push(
    vscode.commands.registerCommand(toggleCommand, () => {
      shading.setShown(!shading.isShown);
      statusBar.update(session.state, shading.isShown);
    }),
    vscode.workspace.onDidChangeConfiguration((event) => {
      // The program and the regions are the server's: a change starts it anew.
      if (!event.affectsConfiguration('varnel.server.path') && !event.affectsConfiguration('varnel.regions')) return;
      const changed = settings();
      shading.setMode(changed.regions);
      void session.start(programOf(changed.program), changed.regions);
    }),
  );
  await session.start(programOf(initial.program), initial.regions);
}

export function deactivate(): void {
  // The subscriptions stop the server.
}
