// Where the language server is: the program the user configured, or the one this platform's
// package carries in server/.
import * as path from 'path';

export function bundledServerPath(extensionPath: string, platform: NodeJS.Platform): string {
  const program = platform === 'win32' ? 'varnel-go-lsp.exe' : 'varnel-go-lsp';
  return path.join(extensionPath, 'server', program);
}

// `configured` is the setting varnel.server.path: empty means the bundled program. A leading `~`
// is the home folder, as users write it in settings.json.
export function serverPath(
  configured: string,
  extensionPath: string,
  platform: NodeJS.Platform,
  home: string,
): string {
  const trimmed = configured.trim();
  if (trimmed === '') return bundledServerPath(extensionPath, platform);
  if (trimmed === '~' || trimmed.startsWith('~/') || trimmed.startsWith('~\\')) {
    return path.join(home, trimmed.slice(1));
  }
  return trimmed;
}
