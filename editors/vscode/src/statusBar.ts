// The status bar item of Go editors: the server's state and whether the shading is shown;
// clicking it toggles the shading.
import * as vscode from 'vscode';
import { ServerState } from './server';

const icons: Record<ServerState, string> = {
  starting: '$(sync~spin)',
  running: '$(lock)',
  stopped: '$(circle-slash)',
  failed: '$(error)',
};

export class StatusBar implements vscode.Disposable {
  private readonly item = vscode.window.createStatusBarItem(vscode.StatusBarAlignment.Right, 100);
  private readonly subscription: vscode.Disposable;

  constructor(toggleCommand: string) {
    this.item.name = 'Varnel';
    this.item.command = toggleCommand;
    this.subscription = vscode.window.onDidChangeActiveTextEditor(() => this.showOrHide());
  }

  update(state: ServerState, shaded: boolean): void {
    this.item.text = `${icons[state]} Varnel`;
    this.item.tooltip =
      `varnel-go-lsp: ${state}. Lock shading ${shaded ? 'on' : 'off'}; click to turn it ${shaded ? 'off' : 'on'}.`;
    this.item.backgroundColor =
      state === 'failed' ? new vscode.ThemeColor('statusBarItem.errorBackground') : undefined;
    this.showOrHide();
  }

  dispose(): void {
    this.subscription.dispose();
    this.item.dispose();
  }

  private showOrHide(): void {
    if (vscode.window.activeTextEditor?.document.languageId === 'go') this.item.show();
    else this.item.hide();
  }
}
