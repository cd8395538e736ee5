// Bundles the extension and vscode-languageclient into one file, dist/extension.js, so that the
// package needs no node_modules (docs/vscode-extension.md says why esbuild). `--tests` builds
// the unit tests of test/ into out-test/ instead, for node --test.
import * as esbuild from 'esbuild';
import * as fs from 'node:fs';

if (process.argv.includes('--tests')) {
  const tests = fs.readdirSync('test').filter((name) => name.endsWith('.test.ts'));
  await esbuild.build({
    entryPoints: tests.map((name) => `test/${name}`),
    bundle: true,
    outdir: 'out-test',
    format: 'cjs',
    platform: 'node',
    target: 'node18',
    logLevel: 'warning',
  });
} else {
  await esbuild.build({
    entryPoints: ['src/extension.ts'],
    bundle: true,
    outfile: 'dist/extension.js',
    external: ['vscode'],
    format: 'cjs',
    platform: 'node',
    target: 'node18',
    minify: true,
    sourcemap: false,
    logLevel: 'warning',
  });
}
