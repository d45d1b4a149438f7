import { defineConfig, type Plugin } from 'vitest/config';
import { iconFiles } from './src/components/icon-raster';

// The raster icons are drawn at build time from the same shapes as public/icon.svg (the dev
// server has only the SVG).
function rasterIcons(): Plugin {
  return {
    name: 'pomex-raster-icons',
    generateBundle() {
      for (const [fileName, source] of Object.entries(iconFiles())) this.emitFile({ type: 'asset', fileName, source });
    },
  };
}

// Preact through esbuild's automatic JSX runtime: no framework plugin needed.
export default defineConfig({
  plugins: [rasterIcons()],
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: { outDir: 'dist', assetsDir: 'assets', sourcemap: false, emptyOutDir: true },
  // A busy or two-core machine can take seconds to load TypeScript's lib files for the bridge
  // checks; the default 5 s limit would fail a correct test, so a hang is caught at a minute.
  test: { environment: 'node', include: ['src/**/*.test.ts', 'scripts/**/*.test.mjs'], testTimeout: 60000 },
});
